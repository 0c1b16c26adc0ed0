// The installer's one window: the status of the step in progress while
// "install ADD" or "install REMOVE" runs, closed when the action is done.
#pragma once

#include <QWidget>

#include <string>
#include <vector>

class QLabel;

class TStatusForm : public QWidget {
public:
    TStatusForm();

    // Runs the command line's action once the window is up, then closes it.
    void FormShow();
    // Shows Text at once, before the next step starts.
    void SetStatus(const std::string& Text);
    void RunRemove();

    QLabel* StatusLabel = nullptr;
    QLabel* Label1 = nullptr;
    // The command line's parameters (the words after the program's name), as
    // the user typed them; the program body sets them.
    std::vector<std::string> CommandLine;

protected:
    void showEvent(QShowEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;

private:
    // The action, once: after the first paint, or a while after the show
    // where the window is never painted.
    void StartAction();
    static constexpr int UnexposedStartMs = 3000;
    bool FStarted = false;
};

extern TStatusForm* StatusForm;

void RunInstall();
int InstallerMain(int argc, char** argv);
