// Fuzz target: any bytes as the whole of a profession file, counted and read back as proftable does
// (lines_numf, then st_fscanf of that many records).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "functions.h"
#include "input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const InputFile input("professions");
    input.fill(data, size);

    int lines = lines_numf(input.path());
    // Every line feed counts, whatever the bytes around it (a byte 255 included).
    if (lines != std::count(data, data + size, '\n')) {
        abort();
    }

    // Records that no line fills stay zeroed, so every field must end with a terminator.
    std::vector<Profession> records(static_cast<size_t>(lines));
    int records_read = st_fscanf(records.data(), lines, input.path());
    if (records_read < 0 || records_read > lines) {
        abort();
    }
    for (const Profession &record : records) {
        if (memchr(record.name, '\0', sizeof record.name) == nullptr) {
            abort();
        }
    }
    return 0;
}
