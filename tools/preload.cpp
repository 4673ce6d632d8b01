#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "preload.h"

static std::string library_folder;
static std::string library_file;

void usage_error(const char *reason, const char *usage)
{
    fprintf(stderr, "%s\n%s", reason, usage);
    exit(2);
}

// The build and the install both put the libraries there, so the tools work from either.
static void find_library_folder(const char *tool)
{
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length == -1) {
        fprintf(stderr, "%s: /proc/self/exe: %s\n", tool, strerror(errno));
        exit(125);
    }
    std::string bin_folder(self, static_cast<size_t>(length));
    bin_folder.erase(bin_folder.rfind('/'));
    library_folder = bin_folder + "/../" + TOOL_LIBRARY_DIR;
}

const char *library_path(const char *tool, const char *library)
{
    find_library_folder(tool);
    library_file = library_folder + "/" + library;
    if (access(library_file.c_str(), R_OK) == -1) {
        fprintf(stderr, "%s: %s: %s\n", tool, library_file.c_str(), strerror(errno));
        exit(125);
    }
    return library_file.c_str();
}

// Adds `item` to the colon-separated list in the variable `name`, in front or at the end.
static void add_to_list(const char *name, const std::string &item, bool in_front)
{
    const char *old = getenv(name);
    std::string value = item;
    if (old != nullptr && *old != '\0') {
        value = in_front ? item + ":" + old : old + (":" + item);
    }
    setenv(name, value.c_str(), 1);
}

void preload_library(const char *tool, const char *library)
{
    library_path(tool, library);
    // ld.so splits LD_PRELOAD at blanks, so the library goes by name, and its folder, whose path
    // may hold a blank, through LD_LIBRARY_PATH. That list splits at colons and semicolons and
    // expands $ORIGIN and the like, so a folder whose path holds one of those cannot be named in
    // it.
    if (library_folder.find_first_of(":;$") != std::string::npos) {
        fprintf(stderr,
                "%s: cannot preload %s from %s: a path holding ':', ';' or '$' cannot be named in "
                "LD_LIBRARY_PATH; install to a folder without them\n",
                tool, library, library_folder.c_str());
        exit(125);
    }
    add_to_list("LD_PRELOAD", library, false);
    add_to_list("LD_LIBRARY_PATH", library_folder, true);
    // A program built with AddressSanitizer refuses a preload that comes before its runtime.
    add_to_list("ASAN_OPTIONS", "verify_asan_link_order=0", false);
}

void run_command(const char *tool, char **command)
{
    execvp(command[0], command);
    // Kept, since the message may change errno (a closed standard error does).
    const int error = errno;
    fprintf(stderr, "%s: %s: %s\n", tool, command[0], strerror(error));
    exit(error == ENOENT ? 127 : 126);
}
