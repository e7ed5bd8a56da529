#pragma once

#include <QString>

// Keeps this process attached to an embedded Firebird file while one of the engine's own tools
// (gbak, gstat, gfix, isql) works on it as a child process. The tools attach and detach outside
// our attach lock (vx::EmbeddedFirebirdAttachLock), and the engine removes a file's lock file at
// the last detach of its lock table: a tool's detach could do so at the instant a program of ours
// attaches. With this attachment, made and ended under the attach lock, around the tool's whole
// run, the tool's detach is never the last. A file the engine cannot attach (missing, of another
// on-disk structure) is not held, and the tool runs as without it.
class EmbeddedToolAttachment
{
public:
    explicit EmbeddedToolAttachment(const QString& databasePath);
    ~EmbeddedToolAttachment();
    EmbeddedToolAttachment(const EmbeddedToolAttachment&) = delete;
    EmbeddedToolAttachment& operator=(const EmbeddedToolAttachment&) = delete;

    bool holds() const { return m_attachment != 0; }

private:
    unsigned int m_attachment = 0;
};
