// The tool and the secrets it holds: no copy of a private key's prime or of
// a passphrase left in freed heap memory (the tool run under a preloaded
// scanner of freed blocks), rsa keygen's key file that appears complete or
// not at all, the messages for passphrases the key readers cannot take, and
// rsa sign's refusal of keys whose public half protects nothing.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "tests/support/cli/cli_tool.h"
#include "tests/support/cli/tool_key_suite.h"
#include "tests/support/rsa/openssl_key_files.h"

using namespace corvane::test;

namespace {

using corvane::test::corvane;

class CliSecrets : public ToolKeySuite<512> {};

// The names in a folder, sorted, without "." and "..".
std::vector<std::string> folderEntries(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (std::string name = entry->d_name; name != "." && name != "..") names.push_back(name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return hex;
}

// A number of `openssl pkey -text` output, from its label to the next, in
// hexadecimal without leading zero bytes.
std::string numberHex(const std::string& text, const std::string& label, const std::string& next) {
    std::size_t from = text.find(label + ":"), to = text.find(next + ":", from);
    std::string hex;
    for (char c : text.substr(from + label.size() + 1, to - from - label.size() - 1))
        if (std::isxdigit(static_cast<unsigned char>(c))) hex.push_back(static_cast<char>(std::tolower(c)));
    while (hex.rfind("00", 0) == 0) hex.erase(0, 2);
    return hex;
}

std::string keyText(const std::string& keyFile) {
    return oracle({"openssl", "pkey", "-in", keyFile, "-text", "-noout"});
}

// The first prime of a private key file, as its bytes appear in the key's
// encoding.
std::string firstPrimeHex(const std::string& keyFile) { return numberHex(keyText(keyFile), "prime1", "prime2"); }

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

#ifdef FREE_SCAN_SHIM
constexpr const char* kScanner = FREE_SCAN_SHIM;
#else
constexpr const char* kScanner = nullptr;
#endif

// The scans run the tool with the scanner preloaded, which a sanitizer's
// runtime, which must come first, does not allow.
#define REQUIRE_SCANNER()                                                        \
    if (kScanner == nullptr) GTEST_SKIP() << "the scanner library is not built"; \
    if (kSanitized) GTEST_SKIP() << "a sanitizer's runtime must come first; the scanner cannot be preloaded"

// Runs the tool under the scanner and returns how many freed blocks held
// one of the needles (hexadecimal, comma-separated). keepCryptoAllocator
// stops the tool from installing libcrypto's wiping allocator.
long freedBlocksHolding(const std::string& needles, const std::vector<std::string>& args,
                        const std::string& in, bool keepCryptoAllocator, const TempDir& dir,
                        bool onTerminal = false) {
    const std::string countFile = dir.file("count");
    std::remove(countFile.c_str());
    ScopedEnvironment environment;
    environment.set("LD_PRELOAD", kScanner);
    environment.set("FREE_SCAN_NEEDLES", needles);
    environment.set("FREE_SCAN_OUT", countFile);
    if (keepCryptoAllocator) environment.set("FREE_SCAN_KEEP_CRYPTO_ALLOCATOR", "1");
    RunResult r = onTerminal ? runOnTerminal(std::vector<std::string>{kTool} + args, in, TerminalStream::output)
                             : corvane(args, in);
    EXPECT_EQ(r.exitStatus, 0) << describe(args) << "\n" << r.err;
    std::string count = readTextFile(countFile);
    return count.empty() ? -1 : std::stol(count);
}

// Every private-key command, with plain and encrypted keys, from a file and
// from standard input, and des3 with a key file: no freed block holds the
// key's first prime, the passphrase or the triple-DES key. The same runs without the wiping allocator must find some,
// or the scan would prove nothing.
TEST_F(CliSecrets, NoFreedBlockHoldsAPrimeOrThePassphrase) {
    REQUIRE_SCANNER();
    OpensslKeyFiles& k = key(512);
    TempDir dir;
    const std::string prime = firstPrimeHex(k.path(KeyForm::privatePkcs8Pem));
    const std::string passphrase = hexOf(kKeyFilePassphrase);
    const std::string passphraseFile = dir.write("passphrase", std::string(kKeyFilePassphrase) + "\n");
    RunResult encrypted = corvane({"rsa", "encrypt", "--pubkey", k.path(KeyForm::publicSpkiPem), "--message",
                                   "a message", "--raw"});
    ASSERT_EQ(encrypted.exitStatus, 0) << encrypted.err;
    const std::string block = dir.write("block", encrypted.out);
    const std::string both = prime + "," + passphrase;
    const std::string desKey = "00112233445566778899aabbccddeeff0011223344556677";
    const std::string desKeyFile = dir.write("des3-key", desKey + "\n");
    RunResult sealed = corvane({"des3", "encrypt", "--key-hex", desKey, "--iv-hex", "0011223344556677", block});
    ASSERT_EQ(sealed.exitStatus, 0) << sealed.err;
    RunResult passSealed = corvane({"des3", "encrypt", "--pass-file", passphraseFile, block});
    ASSERT_EQ(passSealed.exitStatus, 0) << passSealed.err;
    // A text plaintext longer than what is held back to be checked before it
    // reaches a terminal.
    std::string notes;
    while (notes.size() < 6000) notes += "note " + std::to_string(notes.size()) + " of the plaintext\n";
    const std::string notesSealed = corvane({"des3", "encrypt", "--key-hex", desKey, "--iv-hex", "0011223344556677"},
                                            notes).out;
    const std::string withPassphrase[] = {"--passphrase-file", passphraseFile};
    auto plus = [&](std::vector<std::string> args) {
        args.insert(args.end(), std::begin(withPassphrase), std::end(withPassphrase));
        return args;
    };
    struct Run {
        std::string needles;
        std::vector<std::string> args;
        std::string in;
        bool onTerminal = false;
    };
    const std::vector<Run> runs = {
        {prime, {"rsa", "sign", "--key", k.path(KeyForm::privatePkcs8Pem), "--message", "hi"}, ""},
        {prime, {"rsa", "decrypt", "--key", k.path(KeyForm::privatePkcs1Der), "--raw", block}, ""},
        {prime, {"rsa", "key", "--hex", k.path(KeyForm::privatePkcs1Pem)}, ""},
        {prime,
         {"rsa", "sign", "--key", "-", "--message", "hi"},
         readTextFile(k.path(KeyForm::privatePkcs8Pem))},
        {both, plus({"rsa", "sign", "--key", k.path(KeyForm::encryptedPkcs8Pem), "--message", "hi"}), ""},
        {both, plus({"rsa", "decrypt", "--key", k.path(KeyForm::encryptedPkcs1Pem), "--raw", block}), ""},
        {both, plus({"rsa", "key", k.path(KeyForm::encryptedPkcs8Der)}), ""},
        {passphrase, plus({"rsa", "keygen", "--bits", "512", "--force", "--out", dir.file("new")}), ""},
        {desKey,
         {"des3", "encrypt", "--key-hex-file", desKeyFile, "--iv-hex", "0011223344556677", block},
         ""},
        {desKey,
         {"des3", "decrypt", "--key-hex-file", desKeyFile, "--iv-hex", "0011223344556677"},
         sealed.out},
        {prime, {"rsa", "key", "--private", "--outform", "der", k.path(KeyForm::privatePkcs1Pem)}, ""},
        {prime, {"rsa", "key", "--private", "--text", k.path(KeyForm::privatePkcs8Pem)}, ""},
        {both,
         plus({"rsa", "key", "--private", "--pkcs1", "--pass-out-file", passphraseFile,
               k.path(KeyForm::encryptedPkcs8Pem)}),
         ""},
        {passphrase, {"des3", "encrypt", "--pass-file", passphraseFile, block}, ""},
        {passphrase, {"des3", "decrypt", "--pass-file", passphraseFile}, passSealed.out},
        {hexOf(notes.substr(1000, 32)) + "," + desKey,
         {"des3", "decrypt", "--key-hex-file", desKeyFile, "--iv-hex", "0011223344556677"},
         notesSealed,
         true},
    };
    long unwipedHits = 0;
    for (const Run& run : runs) {
        SCOPED_TRACE(describe(run.args));
        // Small pieces make the held-back plaintext arrive in many writes.
        ScopedEnvironment pieces;
        if (run.onTerminal) pieces.set("CORVANE_TOOL_CHUNK_SIZE", "100");
        long wiped = freedBlocksHolding(run.needles, run.args, run.in, false, dir, run.onTerminal);
        long unwiped = freedBlocksHolding(run.needles, run.args, run.in, true, dir, run.onTerminal);
        std::cout << "[ heap scan ] " << describe(run.args) << ": " << unwiped
                  << " blocks without the wiping allocator, " << wiped << " with it\n";
        EXPECT_EQ(wiped, 0);
        EXPECT_GE(unwiped, 0) << "the scanner wrote no count";
        unwipedHits += unwiped;
    }
    // The key readers leave no copy of a key for libcrypto to free, so the
    // runs above may find nothing even without the wiping allocator; a
    // message given on the command line, which nothing wipes, shows that
    // the scanner finds what it looks for.
    const std::string message = "a message long enough to live on the heap";
    long control = freedBlocksHolding(
        hexOf(message), {"rsa", "encrypt", "--pubkey", k.path(KeyForm::publicSpkiPem), "--message", message},
        "", true, dir);
    EXPECT_GT(unwipedHits + control, 0) << "the scanner found nothing even without the wiping allocator";
}

// Runs the tool under the scanner and returns the memory it leaves as it
// ends (the shim's dump).
std::string memoryAtExit(const std::vector<std::string>& args, const std::string& in, const TempDir& dir,
                         RunResult& r) {
    const std::string dump = dir.file("memory");
    std::remove(dump.c_str());
    ScopedEnvironment environment;
    environment.set("LD_PRELOAD", kScanner);
    environment.set("FREE_SCAN_DUMP", dump);
    r = corvane(args, in);
    EXPECT_EQ(r.exitStatus, 0) << describe(args) << "\n" << r.err;
    return readTextFile(dump);
}

// The 16-byte windows of bytes, and of their reverse (a number's bytes
// big-endian, as DER and the key records hold it, and little-endian, as 32-
// and 64-bit limbs do), that are not mostly zeros or ones.
void addWindows(std::unordered_set<std::string>& windows, const std::string& bytes) {
    for (const std::string& form : {bytes, std::string(bytes.rbegin(), bytes.rend())})
        for (std::size_t i = 0; i + 16 <= form.size(); i++) {
            const std::string window = form.substr(i, 16);
            if (std::count(window.begin(), window.end(), '\0') <= 4 &&
                std::count(window.begin(), window.end(), '\xFF') <= 4)
                windows.insert(window);
        }
}

// Where in memory one of the windows lies.
long hitsIn(const std::string& memory, const std::unordered_set<std::string>& windows) {
    std::unordered_set<std::string_view> views(windows.begin(), windows.end());
    long hits = 0;
    for (std::size_t i = 0; i + 16 <= memory.size(); i++)
        hits += static_cast<long>(views.count(std::string_view(memory).substr(i, 16)));
    return hits;
}

// The secret part of a private result: a PEM key's Base64 lines, the lines
// of hexadecimal numbers of --text, a decrypted message whole (labels,
// armour and DER structure are public, and DER contents are the numbers).
std::string secretPartOf(const std::string& output) {
    if (output.rfind("-----BEGIN", 0) != 0 && output.rfind("Private-Key:", 0) != 0) return output;
    std::string secret;
    std::size_t end = 0;
    for (std::size_t at = 0; at < output.size(); at = end + 1) {
        end = std::min(output.find('\n', at), output.size());
        const std::string line = output.substr(at, end - at);
        if (line.rfind("-----", 0) != 0 && line.find(':') == std::string::npos) secret += line;
        if (line.rfind("    ", 0) == 0) secret += line;
    }
    return secret;
}

// Everything secret of a private key file: d, the primes, their exponents
// and the coefficient (bytes as the key's encoding holds them).
std::vector<std::string> privateNumbers(const std::string& keyFile, const std::string& passphraseFile = {}) {
    std::vector<std::string> args = {"openssl", "pkey", "-in", keyFile, "-text", "-noout"};
    if (!passphraseFile.empty()) args.insert(args.end(), {"-passin", "file:" + passphraseFile});
    const std::string fields = oracle(args);
    const char* labels[] = {"privateExponent", "prime1",      "prime2", "exponent1",
                            "exponent2",       "coefficient", "\n\n"};
    std::vector<std::string> numbers;
    for (int i = 0; i + 1 < 7; i++)
        numbers.push_back(text(fromHex(numberHex(fields, labels[i], labels[i + 1]))));
    return numbers;
}

// The tool's memory as it ends holds nothing of a private key (its secret
// numbers, big- or little-endian) nor of a private result it wrote (the key
// written out, the decrypted message: the output buffer is wiped): rsa
// keygen, rsa key --private in every form, rsa decrypt, envelope open.
TEST_F(CliSecrets, NothingPrivateIsLeftInMemoryAtExit) {
    REQUIRE_SCANNER();
    OpensslKeyFiles& k = key(512);
    TempDir dir;
    const std::string passphraseFile = dir.write("passphrase", std::string(kKeyFilePassphrase) + "\n");
    const std::string message = "the message that rsa decrypt writes out";
    const RunResult sealed = corvane(
        {"rsa", "encrypt", "--raw", "--pubkey", k.path(KeyForm::publicSpkiPem), "--message", message});
    const std::string block = dir.write("block", sealed.out);
    const std::string envelope = dir.write(
        "envelope", corvane({"envelope", "seal", "--pubkey", k.path(KeyForm::publicSpkiPem)}, message).out);
    const std::string plain = k.path(KeyForm::privatePkcs8Pem),
                      encrypted = k.path(KeyForm::encryptedPkcs1Pem);
    // Lines of blocks and of envelopes, for the line jobs (their threads).
    // (Base64 lines: the messages are "the first message that the line
    // jobs write out" and "the second message that the line jobs write out".)
    const std::string lines = "dGhlIGZpcnN0IG1lc3NhZ2UgdGhhdCB0aGUgbGluZSBqb2JzIHdyaXRlIG91dA==\n"
                              "dGhlIHNlY29uZCBtZXNzYWdlIHRoYXQgdGhlIGxpbmUgam9icyB3cml0ZSBvdXQ=\n";
    const std::string decodedLines =
        "the first message that the line jobs write out\nthe second message that the line jobs write out\n";
    const std::string blockLines = dir.write(
        "block-lines",
        corvane({"rsa", "encrypt", "--lines", "--pubkey", k.path(KeyForm::publicSpkiPem)}, lines).out);
    const std::string envelopeLines = dir.write(
        "envelope-lines",
        corvane({"envelope", "seal", "--lines", "--pubkey", k.path(KeyForm::publicSpkiPem)}, lines).out);
    struct Run {
        std::vector<std::string> args;
        std::string in, keyFile, keyPassphrase = {};  // keyFile: the run's key (keygen's output for keygen)
        bool privateOutput = true;
        std::string messages = {};  // what a run decodes from its lines: secret as well
    };
    std::vector<Run> runs = {
        {{"rsa", "keygen", "--bits", "512", "--force", "--out", dir.file("new.pem")},
         "",
         dir.file("new.pem"),
         "",
         false},
        {{"rsa", "keygen", "--bits", "512", "--force", "--out", dir.file("new.enc"), "--passphrase-file",
          passphraseFile},
         "",
         dir.file("new.enc"),
         passphraseFile,
         false},
        {{"rsa", "decrypt", "--raw", "--key", k.path(KeyForm::privatePkcs1Der), block}, "", plain},
        {{"rsa", "decrypt", "--raw", "--key", encrypted, "--passphrase-file", passphraseFile, block},
         "",
         plain},
        {{"rsa", "decrypt", "--raw", "--key", "-", block}, readTextFile(plain), plain},
        {{"envelope", "open", "--key", plain, envelope}, "", plain},
        {{"envelope", "open", "--key", encrypted, "--passphrase-file", passphraseFile, envelope}, "", plain},
        {{"envelope", "open", "--key", encrypted, "--passphrase-file", passphraseFile, "--lines", "--jobs", "2",
          envelope},
         "",
         plain},
        {{"envelope", "open", "--key", plain, "--lines", "--jobs", "2", envelopeLines}, "", plain, "", true,
         decodedLines},
        {{"rsa", "decrypt", "--lines", "--key", plain, blockLines}, "", plain, "", true, decodedLines},
    };
    for (const Args& form :
         {Args{}, Args{"--pkcs1"}, Args{"--outform", "der"}, Args{"--pkcs1", "--outform", "der"},
          Args{"--text"}, Args{"--pass-out-file", passphraseFile},
          Args{"--pkcs1", "--pass-out-file", passphraseFile},
          Args{"--outform", "der", "--pass-out-file", passphraseFile}}) {
        runs.push_back({Args{"rsa", "key", "--private"} + form + Args{plain}, "", plain});
        runs.push_back(
            {Args{"rsa", "key", "--private", "--passphrase-file", passphraseFile} + form + Args{encrypted},
             "", plain});
    }
    long total = 0;
    for (const Run& run : runs) {
        SCOPED_TRACE(describe(run.args));
        RunResult r;
        const std::string memory = memoryAtExit(run.args, run.in, dir, r);
        std::unordered_set<std::string> secrets;
        for (const std::string& number : privateNumbers(run.keyFile, run.keyPassphrase))
            addWindows(secrets, number);
        if (run.privateOutput) addWindows(secrets, secretPartOf(r.out));
        addWindows(secrets, run.messages);
        const long hits = hitsIn(memory, secrets);
        std::cout << "[ exit scan ] " << describe(run.args) << ": " << hits << " hits in " << memory.size()
                  << " bytes\n";
        EXPECT_GT(memory.size(), 0u) << "the shim wrote no memory";
        EXPECT_EQ(hits, 0);
        total += hits;
    }
    std::cout << "[ exit scan ] " << runs.size() << " runs, " << total << " hits\n";
}

// rsa keygen's key file appears only when the key is complete and the
// public key has been written: a file size limit, a closed standard output
// and an existing file each fail with one line and leave the folder as it
// was; --force replaces the file with a key of mode 0600.
TEST_F(CliSecrets, KeygenLeavesAKeyFileOrNothing) {
    struct Case {
        const char* name;
        const char* shell;  // runs "$0" (the tool) with "$@"
        bool existing;
        std::vector<std::string> extra;
        int status;
        const char* fragment;
    };
    const std::vector<Case> cases = {
        {"file size limit", "ulimit -f 1; exec \"$0\" \"$@\"", false, {}, 1, "File too large"},
        {"standard output closed", "exec \"$0\" \"$@\" >&-", false, {}, 1, "write error"},
        {"existing file", "exec \"$0\" \"$@\"", true, {}, 1, "exists; give --force to replace it"},
        {"existing file, --force", "exec \"$0\" \"$@\"", true, {"--force"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string out = dir.file("key.pem");
        if (c.existing) dir.write("key.pem", "kept");
        std::vector<std::string> argv = {"sh", "-c", c.shell, kTool, "rsa", "keygen", "--bits", "512", "--out", out};
        argv.insert(argv.end(), c.extra.begin(), c.extra.end());
        RunResult r = runProgram(argv);
        if (c.status != 0) {
            expectFailure(r, c.status, c.fragment, c.name);
            EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>(c.existing ? 1 : 0, "key.pem"));
            if (c.existing) {
                EXPECT_EQ(readTextFile(out), "kept");
            }
            continue;
        }
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.out.rfind("-----BEGIN PUBLIC KEY-----", 0), 0u);
        EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"key.pem"});
        EXPECT_EQ(readTextFile(out).rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
        struct stat info {};
        ASSERT_EQ(::stat(out.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
}

// -o FILE takes the result only when the command succeeds: a wrong key, a
// cut ciphertext, a damaged block, a wrong passphrase or one bad line leave
// FILE as it was and nothing beside it (the output goes out in 4 KiB pieces,
// so a failure comes after some of it); success replaces FILE, mode 0600.
// Each command's help says what standard output gets instead.
TEST_F(CliSecrets, OutputFilesAreWholeOrUntouched) {
    OpensslKeyFiles& k = key(512);
    TempDir in;
    Rng rng(0x0f1e);
    const std::string plain = randomText(rng, 100000), message = "a message for the file";
    const std::string desKey = "00112233445566778899aabbccddeeff0011223344556677", iv = "0011223344556677";
    const std::vector<std::string> des3 = {"des3", "decrypt", "--raw", "--iv-hex", iv, "--key-hex"};
    const RunResult sealed = corvane({"des3", "encrypt", "--raw", "--key-hex", desKey, "--iv-hex", iv,
                                      in.write("plain", plain)});
    const RunResult block = corvane({"rsa", "encrypt", "--raw", "--pubkey", k.path(KeyForm::publicSpkiPem),
                                     "--message", message});
    ASSERT_EQ(sealed.exitStatus + block.exitStatus, 0);
    const std::string sealedFile = in.write("sealed", sealed.out), blockFile = in.write("block", block.out);
    // An envelope whose payload is a block of zeros: it is refused.
    const RunResult envelope = corvane({"envelope", "seal", "--pubkey", k.path(KeyForm::publicSpkiPem)}, message);
    const std::string envelopeFile =
        in.write("envelope", envelope.out.substr(0, envelope.out.find(' ')) + " AAAAAAAAAAA=\n");
    const std::string wrongPassphrase = in.write("wrong", "not it\n");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string result;  // empty for a failure
    };
    const std::vector<Case> cases = {
        {"des3 decrypt, wrong key", des3 + Args{std::string(48, 'f'), sealedFile}, ""},
        {"des3 decrypt, cut ciphertext",
         des3 + Args{desKey, in.write("cut", sealed.out.substr(0, sealed.out.size() - 3))}, ""},
        {"des3 decrypt", des3 + Args{desKey, sealedFile}, plain},
        {"rsa decrypt, damaged block",
         {"rsa", "decrypt", "--raw", "--key", k.path(KeyForm::privatePkcs8Pem),
          in.write("damaged", std::string(64, '\x01'))},
         ""},
        {"rsa decrypt", {"rsa", "decrypt", "--raw", "--key", k.path(KeyForm::privatePkcs8Pem), blockFile}, message},
        {"rsa key --private, wrong passphrase",
         {"rsa", "key", "--private", "--passphrase-file", wrongPassphrase, k.path(KeyForm::encryptedPkcs8Pem)},
         ""},
        {"envelope open, refused", {"envelope", "open", "--key", k.path(KeyForm::privatePkcs8Pem), envelopeFile},
         ""},
        {"envelope open --lines, one refused",
         {"envelope", "open", "--lines", "--key", k.path(KeyForm::privatePkcs8Pem),
          in.write("envelopes", envelope.out + "AAAA AAAAAAAAAAA=\n")},
         ""},
        {"envelope open --lines", {"envelope", "open", "--lines", "--key", k.path(KeyForm::privatePkcs8Pem),
                                   in.write("good", envelope.out)},
         "YSBtZXNzYWdlIGZvciB0aGUgZmlsZQ==\n"},
        {"rsa sign --lines, a bad line",
         {"rsa", "sign", "--lines", "--key", k.path(KeyForm::privatePkcs8Pem), in.write("lines", "aGk=\n!!\n")},
         ""},
    };
    ScopedEnvironment environment;
    environment.set("CORVANE_TOOL_CHUNK_SIZE", "4096");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir out;
        const std::string file = out.write("result", "kept");
        std::vector<std::string> args = c.args;
        args.insert(args.end() - 1, {"-o", file});
        const RunResult r = corvane(args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(folderEntries(out.path()), std::vector<std::string>{"result"});
        if (c.result.empty()) {
            EXPECT_EQ(r.exitStatus, 1);
            EXPECT_EQ(readTextFile(file), "kept");
            continue;
        }
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(readTextFile(file), c.result);
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    for (const Args& command : {Args{"des3", "encrypt"}, Args{"des3", "decrypt"}, Args{"rsa", "decrypt"},
                                Args{"rsa", "sign"}, Args{"rsa", "key"}, Args{"envelope", "open"}})
        EXPECT_NE(corvane(command + Args{"--help"}).out.find("may come after part of it has been written"),
                  std::string::npos)
            << describe(command);
}

// A passphrase that is empty or longer than the key readers take is named
// as such, for reading an encrypted key and for making one; an unencrypted
// key is read whatever passphrase comes with it.
TEST_F(CliSecrets, UnusablePassphrasesHaveTheirOwnMessages) {
    OpensslKeyFiles& k = key(512);
    TempDir dir;
    const std::string encryptedKey = k.path(KeyForm::encryptedPkcs8Pem);
    const std::vector<std::pair<std::string, std::string>> passphrases = {
        {"", "the passphrase is empty"},
        {"\n", "the passphrase is empty"},
        {std::string(1025, 'x'), "the passphrase is longer than 1024 bytes"},
        {std::string(4096, 'x'), "the passphrase is longer than 1024 bytes"},
    };
    for (const auto& [text, message] : passphrases) {
        SCOPED_TRACE(std::to_string(text.size()) + " bytes");
        const std::string file = dir.write("passphrase", text);
        expectFailure(corvane({"rsa", "sign", "--key", encryptedKey, "--passphrase-file", file, "--message", "m"}),
                      1, encryptedKey + ": " + message, "sign");
        expectFailure(corvane({"rsa", "keygen", "--bits", "512", "--out", dir.file("new"), "--passphrase-file",
                               file}),
                      1, message, "keygen");
        EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"passphrase"});
        RunResult plain = corvane({"rsa", "sign", "--key", k.path(KeyForm::privatePkcs8Pem), "--passphrase-file",
                                   file, "--message", "m"});
        EXPECT_EQ(plain.exitStatus, 0) << plain.err;
    }
    // The longest passphrase that is taken.
    const std::string longest = std::string(1024, 'p');
    const std::string file = dir.write("passphrase", longest);
    RunResult made = corvane({"rsa", "keygen", "--bits", "512", "--out", dir.file("k"), "--passphrase-file", file});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    RunResult signedBlock =
        corvane({"rsa", "sign", "--key", dir.file("k"), "--passphrase-file", file, "--message", "m"});
    EXPECT_EQ(signedBlock.exitStatus, 0) << signedBlock.err;
}

// A PKCS #1 private key with the numbers of keyFile but the public exponent
// e (and d = 1), made with openssl asn1parse -genconf, for keys that no
// generator makes.
std::string keyWithExponent(const std::string& keyFile, const std::string& e, const TempDir& dir) {
    const std::string text = keyText(keyFile);
    auto number = [&](const char* label, const char* next) { return "INTEGER:0x" + numberHex(text, label, next); };
    const std::string conf = dir.write("key.conf", "asn1=SEQUENCE:key\n[key]\nversion=INTEGER:0\n"
                                                   "n=" + number("modulus", "publicExponent") +
                                                   "\ne=INTEGER:" + e + "\nd=INTEGER:1\np=" +
                                                   number("prime1", "prime2") + "\nq=" +
                                                   number("prime2", "exponent1") + "\ndp=" +
                                                   number("exponent1", "exponent2") + "\ndq=" +
                                                   number("exponent2", "coefficient") + "\nqi=" +
                                                   number("coefficient", "\n\n") + "\n");
    const std::string der = dir.file("e" + e + ".der");
    oracle({"openssl", "asn1parse", "-genconf", conf, "-out", der, "-noout"});
    return der;
}

// rsa sign refuses what the public commands refuse: a public exponent
// under which the signature protects nothing.
TEST_F(CliSecrets, SignRefusesKeysThatProtectNothing) {
    TempDir dir;
    const std::string source = key(512).path(KeyForm::privatePkcs8Pem);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1", "the public exponent is 1"},
        {"2", "the public exponent is even"},
        {"65536", "the public exponent is even"},
    };
    for (const auto& [e, message] : cases) {
        const std::string file = keyWithExponent(source, e, dir);
        expectFailure(corvane({"rsa", "sign", "--key", file, "--message", "m"}), 1, message, "e = " + e);
    }
    // The same numbers with an odd exponent are refused as well: d = 1 does
    // not fit them, and a key whose values do not fit signs wrongly.
    const std::string odd = keyWithExponent(source, "65537", dir);
    expectFailure(corvane({"rsa", "sign", "--key", odd, "--message", "m"}), 1, "do not fit together",
                  "e = 65537, d = 1");
}

}  // namespace
