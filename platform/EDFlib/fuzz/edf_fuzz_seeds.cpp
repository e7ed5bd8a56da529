// Writes a few valid inputs into the two corpus folders given as arguments.
#include <fstream>
#include <string>

namespace {

// Header fields have fixed widths, so longer text is cut and shorter text is filled with spaces;
// pad("10", 8) gives "10" and six spaces.
std::string pad(const std::string& s, size_t n)
{
    std::string r = s.substr(0, n);
    r.resize(n, ' ');
    return r;
}

// Builds a header only, with no data records after it. The fixed part and each signal take 256
// bytes, so ns = 2 gives 768, the size also written into the header.
std::string header(bool bdf, bool plus)
{
    const int ns = plus ? 2 : 1;
    // The literal is split because B is a hex digit and would otherwise be read as part of the
    // \xff escape.
    std::string h = bdf ? std::string("\xff") + "BIOSEMI" : pad("0", 8);
    h += pad("P0042 F 02-MAY-1951 Alpha_Beta", 80) + pad("Startdate 17-MAR-2021 X X X", 80);
    h += "17.03.2110.20.30" + pad(std::to_string(256 * (ns + 1)), 8);
    h += pad(plus ? (bdf ? "BDF+C" : "EDF+C") : (bdf ? "24BIT" : ""), 44);
    h += pad("10", 8) + pad("1.28", 8) + pad(std::to_string(ns), 4);
    h += pad("EEG Fp1-F3", 16) + (plus ? pad(bdf ? "BDF Annotations" : "EDF Annotations", 16) : "");
    // Each field is stored for all signals before the next field begins, hence one loop per field.
    for (int i = 0; i < ns; ++i) h += pad("AgAgCl", 80);
    for (int i = 0; i < ns; ++i) h += pad("uV", 8);
    for (int i = 0; i < ns; ++i) h += pad("-100.5", 8);
    for (int i = 0; i < ns; ++i) h += pad("100.5", 8);
    for (int i = 0; i < ns; ++i) h += pad(bdf ? "-8388608" : "-32768", 8);
    for (int i = 0; i < ns; ++i) h += pad(bdf ? "8388607" : "32767", 8);
    for (int i = 0; i < ns; ++i) h += pad("HP:0.1Hz", 80);
    h += pad("265", 8) + (plus ? pad("30", 8) : "");
    for (int i = 0; i < ns; ++i) h += pad("", 32);
    return h;
}

void put(const std::string& folder, const std::string& name, const std::string& bytes)
{
    // The temporary stream closes at the end of the statement. It does not create folders, so they
    // must already exist.
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    put(argv[1], "edf", header(false, false));
    put(argv[1], "edfplus", header(false, true));
    put(argv[1], "bdf", header(true, false));
    put(argv[1], "bdfplus", header(true, true));
    using namespace std::string_literals;
    // The first byte is the fuzzer's mode selector, and the s suffix keeps embedded and trailing
    // zero bytes that a plain literal would lose.
    put(argv[2], "timekeeping", "\x01+0\x14\x14\0"s);
    put(argv[2], "events", "\x01+12.5\x14\x14\0+13.25\x15" "2\x14Seizure\x14Second\x14\0\0\0"s);
    put(argv[2], "plain", "\x00-0.5\x14text\x14\0"s);
    return 0;
}
