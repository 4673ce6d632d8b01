// The fuzz input as a file that a reader can open by name: a memory file, rewritten for every
// input, so that fuzzing never touches the disk.
#pragma once

#include <sys/mman.h>
#include <sys/types.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

class InputFile {
  public:
    explicit InputFile(const char *name) : fd_(memfd_create(name, 0))
    {
        if (fd_ == -1) {
            perror("memfd_create");
            abort();
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    const char *path() const { return path_.c_str(); }

    void fill(const uint8_t *data, size_t size) const
    {
        if (ftruncate(fd_, 0) == -1 || pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size)) {
            perror("fill the input file");
            abort();
        }
    }

  private:
    int fd_;
    std::string path_;
};
