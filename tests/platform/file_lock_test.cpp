// The file lock's promises on both halves: one holder at a time, even within one process (a
// second writer opened by mistake in the same program), released by unlock and by destruction,
// and a path that cannot be opened is an error, not "held".
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string lockPath(const char* name) {
    std::string path = std::string(::testing::TempDir()) + name;
    std::remove(path.c_str());
    return path;
}

TEST(FileLock, OneHolderAtATime) {
    std::string path = lockPath("file_lock_one_holder");
    bool held = false;
    std::string error;
    os::FileLock first;
    ASSERT_TRUE(first.tryLock(path, &held, &error)) << error;
    {
        os::FileLock second;
        EXPECT_FALSE(second.tryLock(path, &held, &error));
        EXPECT_TRUE(held);
    }
    first.unlock();
    os::FileLock third;
    EXPECT_TRUE(third.tryLock(path, &held, &error)) << error;
    std::remove(path.c_str());
}

TEST(FileLock, GoesWithItsHolder) {
    std::string path = lockPath("file_lock_goes_with_holder");
    bool held = false;
    std::string error;
    {
        os::FileLock gone;
        ASSERT_TRUE(gone.tryLock(path, &held, &error)) << error;
    }
    os::FileLock next;
    EXPECT_TRUE(next.tryLock(path, &held, &error)) << error;
    std::remove(path.c_str());
}

TEST(FileLock, AFileThatCannotBeOpenedIsAnErrorNotAHolder) {
    std::string path = std::string(::testing::TempDir()) + "no-such-folder/sub/lock";
    bool held = true;
    std::string error;
    os::FileLock lock;
    EXPECT_FALSE(lock.tryLock(path, &held, &error));
    EXPECT_FALSE(held);
    EXPECT_FALSE(error.empty());
}

}  // namespace
