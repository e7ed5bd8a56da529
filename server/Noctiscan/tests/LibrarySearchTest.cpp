// The program's dlopen and dlerror (src/LibrarySearch.cpp), linked into this test program: its
// own calls bind to them, the libraries' calls stay the C library's.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>

namespace {

// The file name of a loaded Unicode library (Qt's), empty when none is loaded.
std::string loadedUnicodeLibrary()
{
    std::string found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const char* slash = info->dlpi_name ? std::strrchr(info->dlpi_name, '/') : nullptr;
            if (slash && std::strncmp(slash + 1, "libicuuc.so.", 12) == 0) {
                *static_cast<std::string*>(data) = slash + 1;
                return 1;
            }
            return 0;
        },
        &found);
    return found;
}

TEST(LibrarySearch, UnicodeNameThatNoSearchFindsFailsAsTheLoadersOwnSearch)
{
    ASSERT_EQ(dlopen("libicuuc.so.4_19", RTLD_LAZY), nullptr);
    const char* error = dlerror();
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error, "libicuuc.so.4_19: cannot open shared object file: No such file or directory");
    EXPECT_EQ(dlerror(), nullptr) << "reported once";
    // A second try is answered the same.
    EXPECT_EQ(dlopen("libicuuc.so.4_19", RTLD_LAZY), nullptr);
    EXPECT_STREQ(dlerror(), "libicuuc.so.4_19: cannot open shared object file: No such file or directory");
}

TEST(LibrarySearch, InstalledUnicodeLibraryLoads)
{
    const std::string name = loadedUnicodeLibrary();
    ASSERT_FALSE(name.empty()) << "Qt's Unicode library is not loaded";
    void* handle = dlopen(name.c_str(), RTLD_LAZY);
    ASSERT_NE(handle, nullptr) << dlerror();
    // ICU's functions carry its major version.
    const std::string function = "u_errorName_" + name.substr(name.rfind('.') + 1);
    EXPECT_NE(dlsym(handle, function.c_str()), nullptr) << function;
    dlclose(handle);
}

TEST(LibrarySearch, DlerrorReportsTheMostRecentError)
{
    dlerror();
    // The C library's failure after a name answered here is the most recent one...
    ASSERT_EQ(dlopen("libicuuc.so.5_3", RTLD_LAZY), nullptr);
    ASSERT_EQ(dlopen("/nonexistent/libnothing.so", RTLD_LAZY), nullptr);
    const char* error = dlerror();
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::strstr(error, "/nonexistent/libnothing.so"), nullptr) << error;
    EXPECT_EQ(dlerror(), nullptr);
    // ...and a name answered here after a failure of the C library's.
    ASSERT_EQ(dlopen("/nonexistent/libnothing.so", RTLD_LAZY), nullptr);
    ASSERT_EQ(dlopen("libicuuc.so.5_3", RTLD_LAZY), nullptr);
    EXPECT_STREQ(dlerror(), "libicuuc.so.5_3: cannot open shared object file: No such file or directory");
    EXPECT_EQ(dlerror(), nullptr);
}

} // namespace
