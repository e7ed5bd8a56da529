// The program's getgrnam and getpwnam (src/AccountLookup.cpp), linked into this test program: its
// own calls bind to them, the libraries' calls stay the C library's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

// Read calls of this thread so far ("syscr" of /proc/thread-self/io).
long readCalls()
{
    const int fd = open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[1024];
    const ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    if (length <= 0)
        return -1;
    text[length] = '\0';
    const char* at = std::strstr(text, "syscr:");
    return at ? std::strtol(at + 6, nullptr, 10) : -1;
}

// Read calls that `step` makes beyond those of reading the count itself.
long readCallsOf(const std::function<void()>& step)
{
    const long a = readCalls();
    const long b = readCalls();
    step();
    const long c = readCalls();
    return (c - b) - (b - a);
}

TEST(AccountLookup, AnswersAsTheNameServiceAndKeepsTheAnswer)
{
    group* first = getgrnam("root");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->gr_name, "root");
    EXPECT_EQ(first->gr_gid, 0u);
    group truth{};
    char buffer[16384];
    group* found = nullptr;
    ASSERT_EQ(getgrnam_r("root", &truth, buffer, sizeof buffer, &found), 0);
    ASSERT_NE(found, nullptr);
    for (int i = 0; truth.gr_mem[i] || first->gr_mem[i]; ++i) {
        ASSERT_NE(truth.gr_mem[i], nullptr);
        ASSERT_NE(first->gr_mem[i], nullptr);
        EXPECT_STREQ(first->gr_mem[i], truth.gr_mem[i]);
    }
    group* again = nullptr;
    EXPECT_EQ(readCallsOf([&] { again = getgrnam("root"); }), 0) << "the second look-up went to the name service";
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->gr_gid, 0u);

    passwd* user = getpwnam("root");
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->pw_uid, 0u);
    const std::string home = user->pw_dir;
    passwd* userAgain = nullptr;
    EXPECT_EQ(readCallsOf([&] { userAgain = getpwnam("root"); }), 0) << "the second look-up went to the name service";
    ASSERT_NE(userAgain, nullptr);
    EXPECT_EQ(home, userAgain->pw_dir);
}

TEST(AccountLookup, UnknownNameIsKeptAsUnknownAndAnotherNameIsLookedUp)
{
    EXPECT_EQ(getgrnam("vx-no-such-group"), nullptr);
    group* again = reinterpret_cast<group*>(1);
    EXPECT_EQ(readCallsOf([&] { again = getgrnam("vx-no-such-group"); }), 0);
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(getpwnam("vx-no-such-user"), nullptr);
    EXPECT_EQ(getpwnam("vx-no-such-user"), nullptr);
    // Another name replaces the kept one and is answered as the name service answers it.
    group* root = getgrnam("root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->gr_gid, 0u);
    EXPECT_EQ(getgrnam(nullptr), nullptr);
}

} // namespace
