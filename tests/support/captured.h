// Runs a piece of code and returns what it wrote to standard output alongside its result.
#pragma once

#include <stdio.h>

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace support {

template <typename Code> auto captured_stdout(Code code)
{
    fflush(stdout);
    testing::internal::CaptureStdout();
    if constexpr (std::is_void_v<decltype(code())>) {
        code();
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
    } else {
        auto result = code();
        fflush(stdout);
        return std::pair{result, testing::internal::GetCapturedStdout()};
    }
}

} // namespace support
