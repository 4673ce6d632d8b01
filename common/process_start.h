// The guards that every program sets up first, before it opens anything, so that the state it was
// started in cannot turn its own files or its writes against it.
#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, the other way round: write-only
// for 0, read-only for 1 and 2. No file, socket or pipe opened later can then take a standard
// number, and a read or write there still fails with EBADF, as on the closed descriptor.
void hold_standard_descriptors();

// Ignores SIGXFSZ, so that a write past the file-size limit fails with EFBIG and is reported as
// any other failed write instead of ending the process.
void ignore_file_size_signal();
