// The last close of a large deleted file, taken off the caller's thread.
//
// A file whose name is gone keeps its blocks until its last descriptor is
// closed; that close frees them. On a file system mounted to discard freed
// blocks (ext4 with "discard" among others) the close waits until the
// device has discarded every one of them: tens of milliseconds for a file
// of 100 MB, which a compact or a password change paid at its very end,
// when it closed the database file it had just replaced. Nothing can be
// lost in that wait: the file has no name and no other holder. Such a
// descriptor is therefore handed to one worker thread that closes it,
// and the caller goes on.
//
// The worker starts with the first hand-over and lives to the end of the
// process, which waits for it to close what it was given. A child made by
// fork has no worker: there a hand-over closes at once.
#pragma once

#include <cstdint>

// Files smaller than this close on the caller's thread: freeing a few
// blocks costs less than handing the descriptor over.
constexpr int64_t BackgroundCloseMinimumSize = int64_t(8) << 20;

// Closes handle, a descriptor of a deleted file, on the worker; at once in
// a forked child, or where no thread can be started.
void CloseDeletedFileInBackground(int handle);

// Returns once every descriptor handed over so far is closed.
void WaitForBackgroundCloses();
