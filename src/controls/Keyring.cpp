/*
 * Each call builds a job on the stack, runs it to its end through Finish, and then reads its
 * outcome.
 */
#include "Keyring.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace {

// Runs job to its end.
void Finish(QKeychain::Job& job) {
    // The job is the caller's local, and its error is read after it has finished, so it must not
    // delete itself.
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    // User input is held back meanwhile; other events are still handled.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

std::optional<QString> TKeyring::Read(const QString& key) const {
    QKeychain::ReadPasswordJob job(FService);
    job.setKey(key);
    Finish(job);
    if (job.error() != QKeychain::NoError) return std::nullopt;
    return job.textData();
}

QString TKeyring::Write(const QString& key, const QString& secret) const {
    QKeychain::WritePasswordJob job(FService);
    job.setKey(key);
    job.setTextData(secret);
    Finish(job);
    return job.error() == QKeychain::NoError ? QString() : job.errorString();
}

void TKeyring::Remove(const QString& key) const {
    QKeychain::DeletePasswordJob job(FService);
    job.setKey(key);
    Finish(job);
}
