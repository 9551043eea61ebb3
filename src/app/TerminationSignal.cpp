/*
 * Turns SIGTERM and SIGHUP into the Qt signal received through a self-pipe: the handler writes a
 * byte to the pipe's write end, and a socket notifier on the read end wakes the event loop, which
 * drains the pipe and emits once.
 */
#include "app/TerminationSignal.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int WatchedSignals[] = {SIGTERM, SIGHUP};

// Stays -1 until the pipe exists, so a signal that arrives earlier makes the write fail rather
// than go to another descriptor.
volatile std::sig_atomic_t writeEnd = -1;

extern "C" void onTerminationSignal(int)
{
    // errno is saved and restored because the write may change it under the code the signal
    // interrupted.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    errno = saved;
}

}

TerminationSignal::TerminationSignal(QObject *parent)
    : QObject(parent)
{
    // Non-blocking, so the handler never blocks on a full pipe and the drain loop stops when the
    // pipe is empty.
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // the signals keep their default: the program ends at once, as before
    writeEnd = pipe_[1];
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignal::readPipe);
    struct sigaction action { };
    action.sa_handler = &onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : WatchedSignals)
        ::sigaction(signal, &action, nullptr);
}

TerminationSignal::~TerminationSignal()
{
    if (pipe_[0] < 0)
        return;
    // The default handlers and the -1 are put back before the pipe is closed, so no handler writes
    // to a closed descriptor.
    for (const int signal : WatchedSignals)
        std::signal(signal, SIG_DFL);
    writeEnd = -1;
    delete notifier_;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void TerminationSignal::readPipe()
{
    char bytes[64];
    bool any = false;
    // Several signals arriving before one wake-up give a single received.
    while (::read(pipe_[0], bytes, sizeof bytes) > 0)
        any = true;
    if (any)
        emit received();
}
