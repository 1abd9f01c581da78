#pragma once

#include <QByteArray>
#include <QString>

// The program's own small file operations. FileExists and DeleteFileQuietly never fail;
// WriteBytesIfAbsent, WriteBytesToNewFile and ForceDeleteFile raise a Failure with the system's
// message.
namespace FileRoutines {

// True when the file system reports a modification time for the path (folders count too).
bool FileExists(const QString &path);

// Lets pending window events run, then writes bytes to a new file at path unless something
// already exists there. The file is created exclusively, so neither an existing file nor a
// planted link is ever written through; a write that fails half-way removes what it wrote.
void WriteBytesIfAbsent(const QByteArray &bytes, const QString &path);

// Lets pending window events run, then writes bytes to a new file at path, readable by the user
// alone, created exclusively (never through a link); false, with nothing written, when something
// already exists there. A write that fails half-way removes what it wrote.
bool WriteBytesToNewFile(const QByteArray &bytes, const QString &path);

// Lets pending window events run, then deletes the file, falling back to ForceDeleteFile, and
// lets go of it (OwnFiles). Never fails; a file that cannot be removed stays.
void DeleteFileQuietly(const QString &path);

// Removes a file, read-only or not, without touching its mode; raises when the folder
// forbids it.
void ForceDeleteFile(const QString &path);

} // namespace FileRoutines
