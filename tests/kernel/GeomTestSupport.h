#pragma once

// Helpers shared by the geometry tests: tolerant comparisons, a plain 3x3
// product, and round trips of persistent forms through a real file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kernel/FStream.h"
#include "kernel/Matrix3.h"
#include "kernel/Point3f.h"
#include "kernel/Rotation.h"

namespace geomtest {

inline ::testing::AssertionResult Near(const Point3f& a, const Point3f& b, float tol) {
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x
                                         << ", " << b.y << ", " << b.z << ")";
}

inline ::testing::AssertionResult Near(const Rotation& a, const Rotation& b, float tol) {
    if (std::fabs(a.w - b.w) <= tol && std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol &&
        std::fabs(a.z - b.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << a.w << ", " << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.w << ", " << b.x
           << ", " << b.y << ", " << b.z << ")";
}

// Rows 0-3, columns 0-2.
inline ::testing::AssertionResult Near(const Matrix3& a, const Matrix3& b, float tol) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (!(std::fabs(a.m[r][c] - b.m[r][c]) <= tol))
                return ::testing::AssertionFailure()
                       << "m[" << r << "][" << c << "] " << a.m[r][c] << " vs " << b.m[r][c];
    return ::testing::AssertionSuccess();
}

// Plain product of the 3x3 blocks, (x * y)[r][c] = sum_k x[r][k] * y[k][c],
// in double; translation zero.
inline Matrix3 Plain(const Matrix3& x, const Matrix3& y) {
    Matrix3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double sum = 0;
            for (int k = 0; k < 3; ++k) sum += double(x.m[r][k]) * y.m[k][c];
            out.m[r][c] = static_cast<float>(sum);
        }
    return out;
}

inline Matrix3 Transposed(const Matrix3& x) {
    Matrix3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.m[r][c] = x.m[c][r];
    return out;
}

// A fresh path in the test's temporary folder.
inline std::string TempPath(const char* tag) {
    static std::atomic<int> counter{0};
    return ::testing::TempDir() + "ov_geom_" + std::to_string(getpid()) + "_" + tag + "_" +
           std::to_string(counter++);
}

// The bytes that save(stream) writes to a new file.
template <class SaveFn>
std::vector<uint8_t> SavedBytes(SaveFn save) {
    std::string path = TempPath("save");
    {
        FStream out(path.c_str(), FStream::kWrite);
        save(out);
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(path.c_str());
    return bytes;
}

// Runs restore(stream) on a read-only stream over the given bytes.
template <class RestoreFn>
void RestoreFromBytes(const std::vector<uint8_t>& bytes, RestoreFn restore) {
    std::string path = TempPath("restore");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    struct Remove {
        std::string p;
        ~Remove() { unlink(p.c_str()); }
    } remove{path};
    FStream in(path.c_str(), FStream::kRead);
    restore(in);
}

// Saves value, checks the bytes against golden, restores them into a copy of
// other (which must differ from value) and expects value back; then expects
// every shorter prefix to throw kUnexpectedEOF and leave other untouched.
template <class T>
void CheckPersistentForm(const T& value, const T& other, const std::vector<uint8_t>& golden) {
    ASSERT_FALSE(value == other);
    std::vector<uint8_t> bytes = SavedBytes([&](FStream& s) { value.SaveOn(s); });
    ASSERT_EQ(bytes, golden);
    T restored = other;
    RestoreFromBytes(bytes, [&](FStream& s) { restored.RestoreFrom(s); });
    EXPECT_TRUE(restored == value);
    for (size_t n = 0; n < bytes.size(); ++n) {
        T target = other;
        std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        try {
            RestoreFromBytes(prefix, [&](FStream& s) { target.RestoreFrom(s); });
            ADD_FAILURE() << "a prefix of " << n << " bytes was accepted";
        } catch (const FException& e) {
            EXPECT_EQ(e.code, FException::kUnexpectedEOF) << "prefix of " << n << " bytes";
        }
        EXPECT_TRUE(target == other) << "prefix of " << n << " bytes changed the value";
    }
}

}  // namespace geomtest
