// Connecting a user's action to a main-window handler: every handler runs
// through RunHandler, so none lets an error reach the event loop.
#pragma once

#include "Unit2.h"

template <class Signal, class Sender>
void TMainForm::Wire(Sender* S, Signal Sig, void (TMainForm::*Handler)()) {
    connect(S, Sig, this, [this, Handler] { RunHandler([this, Handler] { (this->*Handler)(); }); });
}
