#include "platform/EchoCancel.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {

namespace {
thread_local EchoCancel* t_cancel = nullptr;

void signal(int fd)
{
    const uint64_t one = 1;
    // Only readability matters; a full counter is readable as well.
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) { }
}
} // namespace

EchoCancel::~EchoCancel()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void EchoCancel::Cancel()
{
    // Raised before the descriptor is looked at: a waiter that makes the
    // descriptor after this point sees the flag instead.
    if (m_cancelled.exchange(true, std::memory_order_acq_rel))
        return;
    std::lock_guard lock(m_mutex);
    if (m_fd >= 0)
        signal(m_fd);
}

int EchoCancel::WaitDescriptor()
{
    std::lock_guard lock(m_mutex);
    if (!m_fdTried) {
        m_fdTried = true;
        m_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_fd >= 0 && Cancelled())
            signal(m_fd);
    }
    return m_fd;
}

EchoCancel* ThreadEchoCancel()
{
    return t_cancel;
}

EchoCancelScope::EchoCancelScope(EchoCancel* cancel)
    : m_previous(t_cancel)
{
    t_cancel = cancel;
}

EchoCancelScope::~EchoCancelScope()
{
    t_cancel = m_previous;
}

} // namespace platform
