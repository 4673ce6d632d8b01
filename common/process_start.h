// The two guards that every program sets up before it opens anything; README.md beside this file
// tells why.
#pragma once

// Opens /dev/null on each closed standard descriptor, write-only on 0 and read-only on 1 and 2, so
// that nothing opened later takes a standard number and a use of one still fails with EBADF.
void hold_standard_descriptors();

// Ignores SIGXFSZ, so that a write past the file-size limit fails with EFBIG instead of ending the
// process.
void ignore_file_size_signal();
