// A report file that several programs append to at once, on one computer or from several onto a share: each
// record is one whole line written in one write under an exclusive lock on the file (and a lock in the process,
// for threads), then flushed to the disk. A last line cut off (by a power failure, say) is ended with "\n" before
// the next record, so that every later line stands alone; a record that cannot be written whole (a full disk) is
// taken back, the file cut back to where it was, so that it leaves no broken line.
#pragma once
#include <string>

#include "z512/firmware/file_error.h"
#include "z512/firmware/file_seam.h"

// Opens the file for appending, creating it when missing, and closes it again: false, with FILE_CANNOT_OPEN, when
// it cannot be written (a folder, no access), so that a run can refuse before any module is touched.
bool report_file_check(const char* name, FileError* status);
// Appends line (one line, ended by "\n"); false with FILE_CANNOT_OPEN or FILE_IO_ERROR.
bool report_file_append(const char* name, const std::string& line, FileError* status);

// The platform's part. Opens a regular file for reading and appending, creating it when missing, that other
// programs may read and append to meanwhile; kInvalidFileHandle when it cannot be. Closed with file_seam.close,
// which lets go of the lock.
FileHandle report_file_open(const char* name);
// Takes the lock on the whole file, waiting for other writers; false when it cannot be taken.
bool report_file_lock(FileHandle file);
void report_file_unlock(FileHandle file);
