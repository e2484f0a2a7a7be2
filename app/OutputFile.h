// Writing one output of the program (the picture, and every other file format
// that comes after it) to the place the user named: a file, a device, a pipe
// or standard output. Every writer goes through WriteOutputFile, so they all
// treat the same targets the same way.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <functional>
#include <ostream>
#include <unordered_map>

namespace zeroset {

// The output name that means standard output.
inline const QString StandardOutputName = QStringLiteral("-");

// Writes the whole content into the device it is given; false when it could
// not (the device's own error, if any, is checked afterwards as well).
using TOutputContent = std::function<bool(QIODevice& device)>;

struct TOutputResult {
    bool Written = false;
    // Why the write failed, as a sentence for the line after the classic
    // "Cannot create file": the target is a directory, a link was not
    // followed, standard output failed, or the system's own words for what
    // went wrong ("No space left on device.", "Read-only file system.",
    // "File name too long.", "Broken pipe."). Empty on success.
    QString Error;
};

// Writes content to path, choosing how by what path names now:
// - "-": standard output, straight through.
// - A new name, or an existing regular file: a temporary file beside it that
//   replaces it only once complete (rename), so the file appears whole or not
//   at all and a failed write leaves an earlier file as it was. An existing
//   file keeps its permission bits, and its owner and group as far as the
//   writer may set them (root always can; anyone else keeps the group when
//   they belong to it). The replacement is a new file: other hard links to
//   the old one keep the old content, and extended attributes are not copied.
//   Hard links are given up for the all-or-nothing promise: writing in place
//   would leave a cut-off file under every name when a write fails half way.
// - A symbolic link (or a chain of them): the file it finally points to is
//   replaced as above and the link stays a link. A link whose target does not
//   exist creates that target, as a shell's redirection would. A link in a
//   shared folder such as /tmp (sticky, writable by all) that someone else
//   made is not followed, the rule the system applies to its own lookups.
// - An existing character or block device, FIFO or socket: opened and
//   written straight into, never truncated, replaced or created anew (a
//   FIFO's open waits for its reader; a socket is connected to as a stream).
// - A directory: refused.
// Blocks until the content is written and the target closed; a FIFO or pipe
// that waits for its reader gives up when a stop is requested (Ctrl-C), the
// reason then being "Interrupted system call.".
TOutputResult WriteOutputFile(const QString& path, const TOutputContent& content);

// The same with the content already in memory.
TOutputResult WriteOutputFile(const QString& path, const QByteArray& bytes);

// The same for writers that speak std::ostream: content writes into the
// stream and returns false when it could not; a short write to the target
// fails the stream.
TOutputResult WriteOutputStream(const QString& path,
                                const std::function<bool(std::ostream& out)>& content);

// The file a write to path finally lands in: absolute, the links of the name
// followed as WriteOutputFile follows them and the links of its folders
// resolved; "-" stays "-". Two outputs of one run with the same target would
// overwrite each other. A name whose links cannot be followed is its own
// target (the write will say why it fails).
QString OutputTarget(const QString& path);

// OutputTarget for the many names of one run (every frame's), each folder
// resolved once.
class TOutputTargets {
public:
    QString Resolve(const QString& path);

private:
    std::unordered_map<QString, QString> folders_;
};

// The path as the user should see it in a message: absolute, with the
// platform's separators; "-" stays "-".
QString DisplayPath(const QString& path);

} // namespace zeroset
