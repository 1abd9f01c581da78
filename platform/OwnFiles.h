#pragma once

#include <QString>

// What this program has made and must not leave behind however it ends: the working files of a
// press under way and the document that the preview holds (all with the user's address in
// them), and the office's scratch folders. A file is held from just before it is made until it
// is deleted; the way out removes what is still held, and this program's own folder.
namespace OwnFiles {

// From now on the path (a file or a folder) goes at the way out.
void hold(const QString &path);
// The path is no longer this program's to remove: it was deleted (another program may make a
// file of that name next).
void release(const QString &path);
// The way out, once nothing writes any more (the offices are ended): removes every path held,
// and this program's own folder (ProcessFolder). Never fails.
void removeAll() noexcept;

} // namespace OwnFiles
