#include "forms/KeychainStore.h"

#include <QEventLoop>

#include <qt6keychain/keychain.h>

#include "vcl/SysUtils.h"

namespace forms {

namespace {

// QtKeychain's jobs report asynchronously; the store's callers expect an
// answer, so each call waits for its job in a local event loop (the window
// keeps painting meanwhile).
void RunJob(QKeychain::Job& Job) {
    Job.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&Job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    Job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

bool TKeychainStore::Get(const std::string& ConfigName, std::string& Password) {
    QKeychain::ReadPasswordJob job(CredentialService);
    job.setKey(QString::fromStdString(ConfigName));
    RunJob(job);
    if (job.error() != QKeychain::NoError) return false;
    Password = job.textData().toStdString();
    return true;
}

void TKeychainStore::Set(const std::string& ConfigName, const std::string& Password) {
    QKeychain::WritePasswordJob job(CredentialService);
    job.setKey(QString::fromStdString(ConfigName));
    job.setTextData(QString::fromStdString(Password));
    RunJob(job);
    if (job.error() != QKeychain::NoError)
        throw vcl::Exception(
            "The FTP password of \"" + ConfigName +
            "\" could not be kept in the keyring, so it is not saved: " + job.errorString().toStdString());
}

void TKeychainStore::Remove(const std::string& ConfigName) {
    QKeychain::DeletePasswordJob job(CredentialService);
    job.setKey(QString::fromStdString(ConfigName));
    RunJob(job);
}

}  // namespace forms
