// Checks an SVG picture as a reader's tools see it: xmllint finds it well-formed, and librsvg
// (rsvg-convert) renders it to a PNG of a size that a page can show. Where either tool is missing
// the check is skipped, and fails in CI.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "process.h"
#include "run_checks.h"

namespace support {

// Whether the tools that expect_picture_renders runs are on PATH.
inline bool picture_tools_installed()
{
    return !find_on_path("xmllint").empty() && !find_on_path("rsvg-convert").empty();
}

// False (after skipping or failing the test) when the picture tools are not installed.
inline bool have_picture_tools()
{
    if (!picture_tools_installed()) {
        skip_or_fail_in_ci("xmllint and rsvg-convert are not installed; on Debian: apt-get install "
                           "libxml2-utils librsvg2-bin");
        return false;
    }
    return true;
}

// The width and height in a PNG's header, 0 and 0 when it is not a PNG.
inline std::pair<uint32_t, uint32_t> png_size(const std::string &png)
{
    if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
        return {0, 0};
    }
    auto number = [&png](size_t at) {
        uint32_t value = 0;
        for (size_t i = at; i < at + 4; ++i) {
            value = value << 8 | static_cast<unsigned char>(png[i]);
        }
        return value;
    };
    return {number(16), number(20)};
}

// The span of x that a picture's page shows, in the units of its coordinates.
struct PageSpan {
    double left;
    double right;
};

// The page that the picture's root element sets out with its viewBox; none without one.
inline std::optional<PageSpan> page_span(const std::string &svg)
{
    static const std::regex view_box(
        R"(<svg\b[^>]*\sviewBox="\s*(-?[0-9.]+)[\s,]+-?[0-9.]+[\s,]+([0-9.]+))");
    std::smatch found;
    if (!std::regex_search(svg, found, view_box)) {
        return std::nullopt;
    }
    double left = std::stod(found[1]);
    return PageSpan{left, left + std::stod(found[2])};
}

// The picture at `svg` is well-formed and renders to a PNG between 200 and 2,000 pixels wide and
// between 100 and 2,000 high.
inline void expect_picture_renders(const std::filesystem::path &svg)
{
    SCOPED_TRACE(svg.string());
    RunOptions lint;
    lint.args = {"--noout", svg.string()};
    RunResult linted = run_program(find_on_path("xmllint"), lint);
    EXPECT_TRUE(linted.exited && linted.status == 0) << linted.err;
    ScratchDir dir;
    RunOptions render;
    render.args = {"--format=png", "--output", (dir / "picture.png").string(), svg.string()};
    RunResult rendered = run_program(find_on_path("rsvg-convert"), render);
    ASSERT_TRUE(rendered.exited && rendered.status == 0) << rendered.err;
    EXPECT_EQ(rendered.err, "");
    auto [width, height] = png_size(dir.read("picture.png"));
    EXPECT_GE(width, 200u);
    EXPECT_LE(width, 2000u);
    EXPECT_GE(height, 100u);
    EXPECT_LE(height, 2000u);
}

} // namespace support
