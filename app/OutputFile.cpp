#include "app/OutputFile.h"

#include "common/StopRequest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <streambuf>
#include <sys/stat.h>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

namespace zeroset {

namespace {

// The system's words for an error number ("No space left on device").
QString ErrnoReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// As many links as the system itself follows before it gives up (ELOOP).
constexpr int MaxLinkHops = 40;

#ifdef Q_OS_UNIX
// The system's own rule for links in a shared folder such as /tmp (sticky and
// writable by all): a link there is followed only by its owner or when the
// folder's owner made it, so that nobody can point another user's output (a
// root run's above all) at a file of their choosing. The kernel applies it
// when it follows a link itself; here the links are read one by one, so the
// rule is applied here.
bool MayFollow(const QString& link) {
    struct stat linkStatus {};
    struct stat folderStatus {};
    if (::lstat(QFile::encodeName(link).constData(), &linkStatus) != 0 ||
        ::stat(QFile::encodeName(QFileInfo(link).absolutePath()).constData(), &folderStatus) != 0) {
        return false;
    }
    const bool shared =
        (folderStatus.st_mode & S_ISVTX) != 0 && (folderStatus.st_mode & S_IWOTH) != 0;
    return !shared || linkStatus.st_uid == ::geteuid() || linkStatus.st_uid == folderStatus.st_uid;
}
#endif

// The file a chain of symbolic links finally names, whether or not it exists;
// path itself when it is no link. Empty for a chain that never ends or a link
// that must not be followed (error then says why).
QString FinalLinkTarget(const QString& path, QString& error) {
    QFileInfo info(path);
    for (int hops = 0; hops < MaxLinkHops && info.isSymLink(); ++hops) {
#ifdef Q_OS_UNIX
        if (!MayFollow(info.filePath())) {
            error = QStringLiteral("%1 is a link in a shared folder, made by another user: "
                                   "not followed.")
                        .arg(DisplayPath(info.filePath()));
            return {};
        }
#endif
        // Absolute, a relative link being read from the link's own folder.
        info.setFile(info.symLinkTarget());
    }
    return info.isSymLink() ? QString() : info.filePath();
}

#ifdef Q_OS_UNIX

// While alive, a write into a pipe or socket whose reader has gone fails with
// EPIPE instead of ending the program: the signal is blocked for this thread
// only (it is sent to the thread that wrote) and one left pending is taken
// away before the old mask returns. The rest of the program keeps the
// system's default.
class TBrokenPipeAsError {
public:
    TBrokenPipeAsError() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~TBrokenPipeAsError() {
        sigset_t pending;
        sigpending(&pending);
        if (!pendingBefore_ && sigismember(&pending, SIGPIPE) == 1) {
            const timespec now{};
            sigtimedwait(&pipe_, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    TBrokenPipeAsError(const TBrokenPipeAsError&) = delete;
    TBrokenPipeAsError& operator=(const TBrokenPipeAsError&) = delete;

private:
    sigset_t pipe_{};
    sigset_t previous_{};
    bool pendingBefore_ = false;
};

// A stream connection to the socket named name, or -1.
int ConnectSocket(const QByteArray& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (static_cast<std::size_t>(name.size()) >= sizeof(address.sun_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return -1;
    }
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

// A device, FIFO or socket that already exists: written into as it is. No
// O_TRUNC (it means nothing to these and some drivers object), no O_CREAT (if
// it vanished meanwhile, a regular file in its place would be a surprise).
// A FIFO's open blocks until a reader comes, and a signal handler installed
// with SA_RESTART would not end that wait. So a FIFO is opened without
// blocking, retried now and then while no reader is there (ENXIO), until
// one comes or a stop is requested (errno is then EINTR).
int OpenExisting(const QByteArray& name, mode_t type) {
    if (S_ISSOCK(type)) {
        return ConnectSocket(name);
    }
    if (!S_ISFIFO(type)) {
        return ::open(name.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }
    constexpr auto RetryEvery = std::chrono::milliseconds(20);
    for (;;) {
        const int descriptor =
            ::open(name.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (descriptor >= 0) {
            // From here on the writes themselves wait; TDescriptorDevice
            // waits in poll, where a stop request is seen.
            const int flags = ::fcntl(descriptor, F_GETFL);
            ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
            return descriptor;
        }
        if (errno != ENXIO) {
            return -1;
        }
        if (StopRequested()) {
            errno = EINTR;
            return -1;
        }
        ::poll(nullptr, 0, static_cast<int>(RetryEvery.count()));
    }
}

// A write-only device over a descriptor that is already open. Before each
// write into a pipe or socket it waits in poll, a tenth of a second at a
// time, so that a reader that never reads cannot hold the program past a
// stop request; then it writes at most PIPE_BUF bytes, which a pipe with
// room takes without blocking. Other descriptors are written straight.
// Its error string is the system's words for what failed.
class TDescriptorDevice : public QIODevice {
public:
    explicit TDescriptorDevice(int descriptor) : descriptor_(descriptor) {
        struct stat status {};
        waits_ = ::fstat(descriptor, &status) == 0 &&
                 (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
    }
    bool isSequential() const override { return true; }
    // Whether a write failed; errorString() then says why.
    bool Failed() const { return failed_; }

protected:
    qint64 readData(char* /*data*/, qint64 /*maxSize*/) override { return -1; }

    qint64 writeData(const char* data, qint64 size) override {
        qint64 done = 0;
        while (done < size) {
            if (waits_ && !WaitUntilWritable()) {
                return -1;
            }
            const qint64 chunk = waits_ ? std::min<qint64>(size - done, PIPE_BUF) : size - done;
            const ssize_t written = ::write(descriptor_, data + done, static_cast<size_t>(chunk));
            if (written < 0) {
                if (errno == EINTR || errno == EAGAIN) {
                    continue;
                }
                Fail(errno);
                return -1;
            }
            done += written;
        }
        return done;
    }

private:
    bool WaitUntilWritable() {
        for (;;) {
            if (StopRequested()) {
                Fail(EINTR);
                return false;
            }
            pollfd target{descriptor_, POLLOUT, 0};
            const int ready = ::poll(&target, 1, 100);
            if (ready > 0) {
                // POLLERR or POLLHUP: the write that follows says why.
                return true;
            }
            if (ready < 0 && errno != EINTR) {
                Fail(errno);
                return false;
            }
        }
    }

    void Fail(int error) {
        failed_ = true;
        setErrorString(ErrnoReason(error));
    }

    int descriptor_;
    bool failed_ = false;
    bool waits_ = false;
};

#endif

// A temporary file beside target that replaces it on commit. existing, when
// target is a file already, gives the owner and mode to keep. reason gets
// the system's words for what failed.
bool ReplaceAtomically(const QString& target, const struct stat* existing,
                       const TOutputContent& content, QString& reason) {
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) {
        reason = file.errorString();
        return false;
    }
#ifdef Q_OS_UNIX
    if (existing != nullptr) {
        const int descriptor = file.handle();
        // The owner first: changing it clears the set-user-ID and set-group-ID
        // bits, which the mode then puts back. Only root may give the file to
        // another user; anyone may keep a group they belong to. Failing both,
        // the writer owns the new file, as with any file it creates.
        [[maybe_unused]] const bool ownerKept =
            fchown(descriptor, existing->st_uid, existing->st_gid) == 0 ||
            fchown(descriptor, static_cast<uid_t>(-1), existing->st_gid) == 0;
        // A looser mode than the old file's would expose what it guarded, so a
        // mode that cannot be kept fails the write.
        if (fchmod(descriptor, existing->st_mode & 07777) != 0) {
            reason = ErrnoReason(errno);
            file.cancelWriting();
            return false;
        }
    }
#else
    Q_UNUSED(existing);
#endif
    // A write that fails leaves its reason in errno; Qt words it only for a
    // write that wrote nothing at all, so errno is read straight after.
    errno = 0;
    if (!content(file)) {
        const int error = errno;
        reason = error != 0 ? ErrnoReason(error)
                 : file.error() != QFileDevice::NoError
                     ? file.errorString()
                     : QStringLiteral("The content could not be written");
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        reason = file.errorString();
        return false;
    }
    return true;
}

// Writes content into an open descriptor and closes it with AutoCloseHandle.
// A full disk or a reader that went away shows up in the content's writes or
// in the flush; reason then gets the device's error.
bool WriteIntoDescriptor(int descriptor, QFileDevice::FileHandleFlags handling,
                         const TOutputContent& content, QString& reason) {
#ifdef Q_OS_UNIX
    // Until the device is closed: its close may flush what is left.
    const TBrokenPipeAsError brokenPipe;
    TDescriptorDevice device(descriptor);
    device.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    const bool written = content(device);
    if (!written) {
        reason = device.Failed() ? device.errorString()
                                 : QStringLiteral("the content could not be written");
    }
    device.close();
    if (handling == QFileDevice::AutoCloseHandle && ::close(descriptor) != 0 && written) {
        reason = ErrnoReason(errno);
        return false;
    }
    return written;
#else
    QFile device;
    if (!device.open(descriptor, QIODevice::WriteOnly, handling)) {
        reason = device.errorString();
        return false;
    }
    const bool wrote = content(device);
    const bool flushed = device.flush();
    const bool written = wrote && flushed && device.error() == QFileDevice::NoError;
    if (!written) {
        reason = device.error() != QFileDevice::NoError
                     ? device.errorString()
                     : QStringLiteral("the content could not be written");
    }
    device.close();
    return written;
#endif
}

TOutputResult WriteStandardOutput(const TOutputContent& content) {
    // Anything the C library still holds for standard output goes first;
    // the picture then goes to the descriptor itself.
    std::fflush(stdout);
#ifdef Q_OS_WIN
    const int descriptor = _fileno(stdout);
    // Bytes as they are: no line-end translation.
    _setmode(descriptor, _O_BINARY);
#else
    const int descriptor = fileno(stdout);
#endif
    QString reason;
    if (WriteIntoDescriptor(descriptor, QFileDevice::DontCloseHandle, content, reason)) {
        return {true, {}};
    }
    return {false, QStringLiteral("Writing to standard output failed: %1.").arg(reason)};
}

} // namespace

TOutputResult WriteOutputFile(const QString& path, const TOutputContent& content) {
    if (path == StandardOutputName) {
        return WriteStandardOutput(content);
    }
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    const bool exists = ::stat(name.constData(), &status) == 0;
    if (exists && S_ISDIR(status.st_mode)) {
        return {false, QStringLiteral("%1 is a directory.").arg(DisplayPath(path))};
    }
    if (exists && !S_ISREG(status.st_mode)) {
        const int descriptor = OpenExisting(name, status.st_mode);
        if (descriptor < 0) {
            return {false, ErrnoReason(errno) + '.'};
        }
        QString reason;
        if (!WriteIntoDescriptor(descriptor, QFileDevice::AutoCloseHandle, content, reason)) {
            return {false, reason + '.'};
        }
        return {true, {}};
    }
    // A regular file or nothing yet (also where a link points nowhere): the
    // file at the end of any links is replaced or created, the links stay.
    QString error;
    const QString target = FinalLinkTarget(path, error);
    if (target.isEmpty()) {
        return {false, error};
    }
    QString reason;
    if (!ReplaceAtomically(target, exists ? &status : nullptr, content, reason)) {
        return {false, reason + '.'};
    }
    return {true, {}};
#else
    if (QFileInfo(path).isDir()) {
        return {false, QStringLiteral("%1 is a directory.").arg(DisplayPath(path))};
    }
    QString error;
    const QString target = FinalLinkTarget(path, error);
    if (target.isEmpty()) {
        return {false, error};
    }
    QString reason;
    if (!ReplaceAtomically(target, nullptr, content, reason)) {
        return {false, reason + '.'};
    }
    return {true, {}};
#endif
}

namespace {

// A stream onto a device, for writers that speak std::ostream. Keeps its own
// buffer so that the device sees large writes; a short write fails the
// stream.
class TDeviceBuffer : public std::streambuf {
public:
    explicit TDeviceBuffer(QIODevice& device) : device_(device) {
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }
    TDeviceBuffer(const TDeviceBuffer&) = delete;
    TDeviceBuffer& operator=(const TDeviceBuffer&) = delete;
    ~TDeviceBuffer() override { Drain(); }

protected:
    int_type overflow(int_type c) override {
        if (!Drain()) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override { return Drain() ? 0 : -1; }

private:
    // A short write is tried again with the rest: the try that then fails
    // is the one that leaves the device's error (the system's reason).
    bool Drain() {
        const char* next = pbase();
        const char* const end = pptr();
        while (next < end) {
            const qint64 written = device_.write(next, end - next);
            if (written <= 0) {
                break;
            }
            next += written;
        }
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        return next == end;
    }

    QIODevice& device_;
    std::array<char, 64 * 1024> buffer_{};
};

} // namespace

TOutputResult WriteOutputStream(const QString& path,
                                const std::function<bool(std::ostream& out)>& content) {
    return WriteOutputFile(path, [&](QIODevice& device) {
        TDeviceBuffer buffer(device);
        std::ostream out(&buffer);
        const bool wrote = content(out);
        out.flush();
        return wrote && out.good();
    });
}

TOutputResult WriteOutputFile(const QString& path, const QByteArray& bytes) {
    return WriteOutputFile(
        path, [&bytes](QIODevice& device) { return device.write(bytes) == bytes.size(); });
}

QString TOutputTargets::Resolve(const QString& path) {
    if (path == StandardOutputName) {
        return path;
    }
    QString error;
    QString target = FinalLinkTarget(path, error);
    if (target.isEmpty()) {
        target = path;
    }
    const QFileInfo info(target);
    // The folder as the system reaches it; one that does not exist yet keeps
    // its cleaned absolute name.
    const QString folder = info.absolutePath();
    auto known = folders_.find(folder);
    if (known == folders_.end()) {
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        known = folders_.emplace(folder, canonical.isEmpty() ? QDir::cleanPath(folder) : canonical)
                    .first;
    }
    return QDir(known->second).filePath(info.fileName());
}

QString OutputTarget(const QString& path) {
    return TOutputTargets().Resolve(path);
}

QString DisplayPath(const QString& path) {
    if (path == StandardOutputName) {
        return path;
    }
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

} // namespace zeroset
