#pragma once

// The generated OBJ model of the OBJ benchmarks: a height field of grid x grid
// quads, two triangles each, with texture coordinates and unit normals
// (about 105 bytes a triangle). Written once to a path under /tmp and kept.

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace objbench {

inline void Append(std::string& s, double v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    s.append(buf, r.ptr);
}
inline void Append(std::string& s, uint32_t v) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, r.ptr);
}

// A height field with texture coordinates and unit normals; a file already
// there with more than minBytes is taken as it is.
inline void MakeModelFile(const char* path, int grid, uint64_t minBytes) {
    struct stat st;
    if (stat(path, &st) == 0 && uint64_t(st.st_size) > minBytes) return;
    const std::string temp = std::string(path) + ".part";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (f == nullptr) std::abort();
    std::string s;
    auto flush = [&](bool force) {
        if (force || s.size() > (1u << 22)) {
            std::fwrite(s.data(), 1, s.size(), f);
            s.clear();
        }
    };
    const int n = grid + 1;
    s += "# generated height field\ng field\n";
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const double h = 0.25 * std::sin(x * 0.05) * std::cos(y * 0.07);
            s += "v ";
            Append(s, x * 0.01);
            s += ' ';
            Append(s, y * 0.01);
            s += ' ';
            Append(s, h);
            s += '\n';
            flush(false);
        }
    }
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            s += "vt ";
            Append(s, double(x) / grid);
            s += ' ';
            Append(s, double(y) / grid);
            s += '\n';
            flush(false);
        }
    }
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const double dx = -0.25 * 0.05 / 0.01 * std::cos(x * 0.05) * std::cos(y * 0.07) * 0.01;
            const double dy = 0.25 * 0.07 / 0.01 * std::sin(x * 0.05) * std::sin(y * 0.07) * 0.01;
            const double len = std::sqrt(dx * dx + dy * dy + 1.0);
            s += "vn ";
            Append(s, dx / len);
            s += ' ';
            Append(s, dy / len);
            s += ' ';
            Append(s, 1.0 / len);
            s += '\n';
            flush(false);
        }
    }
    auto corner = [&](uint32_t i) {
        Append(s, i);
        s += '/';
        Append(s, i);
        s += '/';
        Append(s, i);
    };
    for (int y = 0; y < grid; ++y) {
        for (int x = 0; x < grid; ++x) {
            const uint32_t a = y * n + x + 1, b = a + 1, c = a + n + 1, d = a + n;
            s += "f ";
            corner(a);
            s += ' ';
            corner(b);
            s += ' ';
            corner(c);
            s += "\nf ";
            corner(a);
            s += ' ';
            corner(c);
            s += ' ';
            corner(d);
            s += '\n';
            flush(false);
        }
    }
    flush(true);
    std::fclose(f);
    std::rename(temp.c_str(), path);
}

}  // namespace objbench
