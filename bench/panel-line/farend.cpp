/*
 * Opens the switcher's end of a joined serial line and gives it timed reads and paced writes. The
 * Win32 branch keeps a HANDLE and the POSIX branch keeps a file descriptor, and each supplies its
 * own open, readNow and writeByte. The shared read and writePaced work only through those two
 * calls. readNow never waits, so read polls it until enough bytes arrive or time runs out.
 * writePaced schedules each byte from one start time, so a late wake-up delays only that byte.
 */
#include "farend.h"

#include "switcher/wire.h"

#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {
// The pause after an empty readNow keeps read from spinning, so a 2 s wait polls the port roughly
// 2000 times at most.
constexpr std::chrono::milliseconds kReadStep{1};
} // namespace

#ifdef _WIN32

FarEnd::~FarEnd()
{
    if (handle_)
        ::CloseHandle(handle_);
}

bool FarEnd::open(int portNumber)
{
    const QString name = QStringLiteral("\\\\.\\COM%1").arg(portNumber);
    HANDLE handle = ::CreateFileW(reinterpret_cast<LPCWSTR>(name.utf16()),
                                  GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    // The handle is kept before the port is configured, so the destructor closes it even when a
    // later step makes open return false.
    handle_ = handle;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD; // a read returns at once with what is there
    if (!::GetCommState(handle, &dcb))
        return false;
    dcb.BaudRate = DWORD(wire::kLineSettings.baud);
    dcb.ByteSize = BYTE(wire::kLineSettings.dataBits);
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    // Purging drops anything queued before open, so read sees only bytes sent afterwards.
    return ::SetCommState(handle, &dcb) && ::SetCommTimeouts(handle, &timeouts) &&
           ::PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
}

QByteArray FarEnd::readNow()
{
    char buffer[256];
    DWORD got = 0;
    // A failed ReadFile gives the same empty result as an idle line.
    if (!handle_ || !::ReadFile(handle_, buffer, sizeof buffer, &got, nullptr))
        return {};
    return QByteArray(buffer, qsizetype(got));
}

bool FarEnd::writeByte(char byte)
{
    DWORD written = 0;
    return handle_ && ::WriteFile(handle_, &byte, 1, &written, nullptr) && written == 1;
}

#else

FarEnd::~FarEnd()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool FarEnd::open(int portNumber)
{
    // The panel's own mapping: COM<n> is ./COM<n> where the bench links it.
    fd_ = ::open(QStringLiteral("COM%1").arg(portNumber).toLocal8Bit().constData(),
                 O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        return false;
    termios raw{};
    if (::tcgetattr(fd_, &raw) != 0)
        return false;
    ::cfmakeraw(&raw);
    ::cfsetspeed(&raw, B9600);
    // cfmakeraw turns off echo, line editing and byte translation and sets 8 data bits with no
    // parity. tcflush then discards queued bytes in both directions.
    return ::tcsetattr(fd_, TCSANOW, &raw) == 0 && ::tcflush(fd_, TCIOFLUSH) == 0;
}

QByteArray FarEnd::readNow()
{
    char buffer[256];
    // Under O_NONBLOCK an empty line makes read return -1, which maps to an empty array just like
    // an error or 0.
    const ssize_t got = fd_ >= 0 ? ::read(fd_, buffer, sizeof buffer) : -1;
    return got > 0 ? QByteArray(buffer, qsizetype(got)) : QByteArray();
}

bool FarEnd::writeByte(char byte)
{
    return fd_ >= 0 && ::write(fd_, &byte, 1) == 1;
}

#endif

QByteArray FarEnd::read(qsizetype count, std::chrono::milliseconds timeout)
{
    QByteArray got;
    const auto deadline = Clock::now() + timeout;
    // readNow takes up to 256 bytes at a time, so the result can be longer than count.
    while (got.size() < count && Clock::now() < deadline) {
        const QByteArray more = readNow();
        if (more.isEmpty())
            std::this_thread::sleep_for(kReadStep);
        got += more;
    }
    return got;
}

bool FarEnd::writePaced(const QByteArray& bytes, Clock::time_point& first, Clock::time_point& last)
{
    first = Clock::now();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Byte i is due at first + i byte times, so byte 0 goes at once.
        std::this_thread::sleep_until(first + wire::kByteTime * i);
        if (!writeByte(bytes.at(i)))
            return false;
    }
    last = Clock::now();
    return true;
}
