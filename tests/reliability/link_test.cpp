// Every program, learner's tool and tool's library needs no shared library but the C library (and
// the loader that brings it).
#include <elf.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"

namespace {

// The DT_NEEDED names of an ELF64 file, read from its dynamic section.
std::vector<std::string> needed_libraries(const std::string &image)
{
    std::vector<std::string> names;
    const auto *header = reinterpret_cast<const Elf64_Ehdr *>(image.data());
    const auto *sections = reinterpret_cast<const Elf64_Shdr *>(image.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNAMIC) {
            continue;
        }
        const char *strings = image.data() + sections[sections[i].sh_link].sh_offset;
        const auto *entry =
            reinterpret_cast<const Elf64_Dyn *>(image.data() + sections[i].sh_offset);
        for (; entry->d_tag != DT_NULL; ++entry) {
            if (entry->d_tag == DT_NEEDED) {
                names.emplace_back(strings + entry->d_un.d_val);
            }
        }
    }
    return names;
}

TEST(Linking, EveryProgramAndToolLoadsOnlyTheCLibrary)
{
    // The C library and the dynamic loader, named after the architecture.
    const std::set<std::string> allowed = {"libc.so.6", "ld-linux-x86-64.so.2",
                                           "ld-linux-aarch64.so.1"};
    std::vector<std::string> programs = support::program_names();
    ASSERT_FALSE(programs.empty());
    // The tools (fail-call, fixed-clock, quota-fs, timeline) and the libraries they preload.
    for (const std::string &tool : support::split_at_commas(DEMO_TOOL_FILES)) {
        programs.push_back(tool);
    }
    for (const std::string &program : programs) {
        SCOPED_TRACE(program);
        std::string image = support::read_file(support::program_path(program));
        ASSERT_GE(image.size(), sizeof(Elf64_Ehdr));
        ASSERT_EQ(image.compare(0, SELFMAG, ELFMAG), 0);
        std::vector<std::string> needed = needed_libraries(image);
        EXPECT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end());
        for (const std::string &library : needed) {
            EXPECT_TRUE(allowed.contains(library)) << program << " needs " << library;
        }
    }
}

} // namespace
