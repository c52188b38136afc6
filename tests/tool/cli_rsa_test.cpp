// corvane rsa's key actions and type-1 blocks against the openssl tool: sign
// and recover beside pkeyutl -sign / -verifyrecover, key --hex fed back
// through --modulus/--exponent, keygen's keys in both tools and its file
// rules, certificates, passphrase-protected keys (file, variable, terminal),
// keys read before any input, size limits, and the refusal of public keys
// that protect nothing. Encryption and decryption have theirs in cli_test.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <Corvane/corvane.hpp>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/cli/cli_tool.h"
#include "tests/support/cli/tool_key_suite.h"
#include "tests/support/rsa/openssl_key_files.h"

using namespace corvane::test;

namespace {

using corvane::test::corvane;

const std::vector<unsigned> kSizes = {512, 768, 1024};

class CliRsaKeys : public ToolKeySuite<512, 768, 1024> {};

// pkeyutl -sign takes at most 64 bytes without a digest (it expects a hash);
// longer messages go through rsautl -sign, its deprecated predecessor, which
// makes the same type-1 blocks.
std::string opensslSign(const std::string& privateKey, const std::string& messageFile) {
    const char* tool = readTextFile(messageFile).size() <= 64 ? "pkeyutl" : "rsautl";
    return oracle({"openssl", tool, "-sign", "-inkey", privateKey, "-in", messageFile});
}

std::string opensslRecover(const std::string& publicKey, const std::string& blockFile) {
    return oracle({"openssl", "pkeyutl", "-verifyrecover", "-pubin", "-inkey", publicKey, "-in", blockFile});
}

// "modulus=HEX\nexponent=HEX\n" as two values.
std::pair<std::string, std::string> hexLines(const std::string& out) {
    std::size_t m = out.find("modulus="), e = out.find("\nexponent=");
    if (m != 0 || e == std::string::npos || out.back() != '\n') return {};
    return {out.substr(8, e - 8), out.substr(e + 10, out.size() - e - 11)};
}

TEST_F(CliRsaKeys, SignAndRecoverAgreeWithOpensslBothWays) {
    Rng rng(0x519);
    for (unsigned bits : kSizes) {
        OpensslKeyFiles& k = key(bits);
        for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{bits / 8 - 11}}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(n) + " bytes");
            std::string message = randomText(rng, n);
            std::string messageFile = write("message", message);
            // Type-1 blocks have no random filler: the same bytes as openssl's.
            std::string expected = opensslSign(k.path(KeyForm::privatePkcs8Pem), messageFile);
            for (KeyForm form : {KeyForm::privatePkcs8Pem, KeyForm::privatePkcs1Der}) {
                RunResult signature = corvane({"rsa", "sign", "--key", k.path(form), "--raw"}, message);
                ASSERT_EQ(signature.exitStatus, 0) << signature.err;
                EXPECT_EQ(signature.out, expected);
            }
            EXPECT_EQ(opensslRecover(k.path(KeyForm::publicSpkiPem), write("block", expected)), message);
            RunResult text = corvane({"rsa", "sign", "--key", k.path(KeyForm::privatePkcs8Pem), messageFile});
            EXPECT_EQ(text.out, oracle({"base64", "-w0"}, expected) + "\n");

            // And back: openssl's block recovered through every public form.
            for (KeyForm form : {KeyForm::publicSpkiPem, KeyForm::publicPkcs1Der, KeyForm::certificatePem,
                                 KeyForm::certificateDer, KeyForm::privatePkcs8Pem}) {
                RunResult recovered =
                    corvane({"rsa", "recover", "--pubkey", k.path(form), "--raw"}, expected);
                EXPECT_EQ(recovered.exitStatus, 0) << recovered.err;
                EXPECT_EQ(recovered.out, message);
            }
            RunResult fromText = corvane({"rsa", "recover", "--pubkey", k.path(KeyForm::publicSpkiPem)},
                                         oracle({"base64"}, expected));
            EXPECT_EQ(fromText.out, message) << fromText.err;
        }
        // A block that is not a signature under the key: an encryption, or another key's signature.
        std::string encrypted = corvane({"rsa", "encrypt", "--pubkey", k.path(KeyForm::publicSpkiPem),
                                         "--raw", "--message", "not signed"})
                                    .out;
        expectFailure(
            corvane({"rsa", "recover", "--pubkey", k.path(KeyForm::publicSpkiPem), "--raw"}, encrypted), 1,
            "recovery failed", "type-2 block");
        expectFailure(corvane({"rsa", "recover", "--pubkey", k.path(KeyForm::publicSpkiPem), "--raw"},
                              std::string(bits / 8 - 1, 'x')),
                      1, "this key's blocks have " + std::to_string(bits / 8), "short block");
    }
    expectFailure(
        corvane({"rsa", "sign", "--key", key(512).path(KeyForm::privatePkcs8Pem)}, std::string(54, 'm')), 1,
        "message too long: 54 bytes; at most 53", "long message");
}

TEST_F(CliRsaKeys, KeyHexFeedsModulusAndExponent) {
    for (unsigned bits : kSizes) {
        OpensslKeyFiles& k = key(bits);
        const std::string modulus = k.modulusHex();
        for (KeyForm form : {KeyForm::privatePkcs8Pem, KeyForm::publicSpkiDer, KeyForm::certificatePem}) {
            SCOPED_TRACE(k.path(form));
            RunResult r = corvane({"rsa", "key", "--hex", k.path(form)});
            ASSERT_EQ(r.exitStatus, 0) << r.err;
            auto [m, e] = hexLines(r.out);
            EXPECT_EQ(m, modulus);
            EXPECT_EQ(e, "010001");
            // The public key as PEM, as openssl writes it.
            EXPECT_EQ(corvane({"rsa", "key", k.path(form)}).out,
                      oracle({"openssl", "pkey", "-in", k.path(KeyForm::privatePkcs8Pem), "-pubout"}));
        }
        // Fed back: encryption through QVSimpleRSA that openssl decrypts, and
        // recovery of openssl's signature.
        auto [m, e] = hexLines(corvane({"rsa", "key", "--hex", k.path(KeyForm::publicSpkiPem)}).out);
        RunResult block =
            corvane({"rsa", "encrypt", "--modulus", m, "--exponent", e, "--message", "hex", "--raw"});
        ASSERT_EQ(block.exitStatus, 0) << block.err;
        EXPECT_EQ(oracle({"openssl", "pkeyutl", "-decrypt", "-inkey", k.path(KeyForm::privatePkcs8Pem), "-in",
                          write("block", block.out)}),
                  "hex");
        std::string signature = opensslSign(k.path(KeyForm::privatePkcs8Pem), write("message", "signed"));
        EXPECT_EQ(corvane({"rsa", "recover", "--modulus", m, "--exponent", e, "--raw"}, signature).out,
                  "signed");
    }
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

TEST_F(CliRsaKeys, KeygenKeysWorkInBothToolsAndFilesAreKept) {
    for (unsigned bits : {512u, 768u, 0u}) {
        const std::string keyFile = file("made" + std::to_string(bits) + ".pem");
        std::vector<std::string> args = {"rsa", "keygen", "--out", keyFile};
        if (bits != 0) args.insert(args.end(), {"--bits", std::to_string(bits)});
        RunResult made = corvane(args);
        ASSERT_EQ(made.exitStatus, 0) << made.err;
        SCOPED_TRACE(describe(args));
        EXPECT_EQ(modeOf(keyFile), 0600u);
        const unsigned expectedBits = bits == 0 ? 1024 : bits;
        std::string description = oracle({"openssl", "pkey", "-in", keyFile, "-noout", "-text"});
        EXPECT_NE(description.find("(" + std::to_string(expectedBits) + " bit, 2 primes)"),
                  std::string::npos);
        EXPECT_NE(description.find("publicExponent: 65537"), std::string::npos);
        EXPECT_EQ(oracle({"openssl", "rsa", "-in", keyFile, "-check", "-noout"}), "RSA key ok\n");
        const std::string publicFile = write("made.pub", made.out);
        EXPECT_EQ(made.out, oracle({"openssl", "pkey", "-in", keyFile, "-pubout"}));

        // openssl encrypts to the printed public key, the tool decrypts; the
        // tool signs, openssl recovers.
        std::string block = oracle({"openssl", "pkeyutl", "-encrypt", "-pubin", "-inkey", publicFile, "-in",
                                    write("message", "made here")});
        EXPECT_EQ(corvane({"rsa", "decrypt", "--key", keyFile, "--raw"}, block).out, "made here");
        std::string signature = corvane({"rsa", "sign", "--key", keyFile, "--raw", "--message", "mine"}).out;
        EXPECT_EQ(opensslRecover(publicFile, write("signature", signature)), "mine");
    }

    // The pool is seeded from the system's entropy, not the clock: keys made
    // within the same second differ.
    const std::string first = corvane({"rsa", "keygen", "--bits", "512", "--out", file("twin1")}).out;
    EXPECT_NE(first, corvane({"rsa", "keygen", "--bits", "512", "--out", file("twin2")}).out);

    // An existing file is kept, unless --force replaces it (mode 0600 again).
    const std::string existing = write("existing.pem", "precious");
    chmod(existing.c_str(), 0644);
    expectFailure(corvane({"rsa", "keygen", "--bits", "512", "--out", existing}), 1, "exists; give --force",
                  "no overwrite");
    EXPECT_EQ(readTextFile(existing), "precious");
    EXPECT_EQ(modeOf(existing), 0644u);
    RunResult forced = corvane({"rsa", "keygen", "--bits", "512", "--out", existing, "--force"});
    EXPECT_EQ(forced.exitStatus, 0) << forced.err;
    EXPECT_EQ(readTextFile(existing).rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
    EXPECT_EQ(modeOf(existing), 0600u);
    expectFailure(corvane({"rsa", "keygen", "--bits", "512", "--out", file("no/such/dir/k.pem")}), 1,
                  "No such file", "no folder");

    // With a passphrase from a variable, the key is encrypted; openssl opens it.
    ScopedEnvironment environment;
    environment.set("CORVANE_TEST_PASSPHRASE", "correct horse");
    const std::string encrypted = file("encrypted.pem");
    ASSERT_EQ(corvane({"rsa", "keygen", "--bits", "512", "--out", encrypted, "--passphrase-env",
                       "CORVANE_TEST_PASSPHRASE"})
                  .exitStatus,
              0);
    EXPECT_EQ(readTextFile(encrypted).rfind("-----BEGIN ENCRYPTED PRIVATE KEY-----", 0), 0u);
    oracle({"openssl", "pkey", "-in", encrypted, "-passin", "pass:correct horse", "-noout"});
}

TEST_F(CliRsaKeys, PassphraseProtectedKeysFromAFileOrAVariable) {
    OpensslKeyFiles& k = key(768);
    const std::string passphraseFile = write("passphrase", std::string(kKeyFilePassphrase) + "\n");
    ScopedEnvironment environment;
    environment.set("CORVANE_TEST_PASSPHRASE", kKeyFilePassphrase);
    environment.set("CORVANE_TEST_WRONG", "not it");
    const std::string block = oracle({"openssl", "pkeyutl", "-encrypt", "-pubin", "-inkey",
                                      k.path(KeyForm::publicSpkiPem), "-in", write("message", "protected")});
    for (KeyForm form :
         {KeyForm::encryptedPkcs8Pem, KeyForm::encryptedPkcs8Der, KeyForm::encryptedPkcs1Pem}) {
        const std::string& keyFile = k.path(form);
        SCOPED_TRACE(keyFile);
        for (const std::vector<std::string>& source : std::vector<std::vector<std::string>>{
                 {"--passphrase-file", passphraseFile}, {"--passphrase-env", "CORVANE_TEST_PASSPHRASE"}}) {
            std::vector<std::string> decrypt = {"rsa", "decrypt", "--key", keyFile, "--raw"};
            decrypt.insert(decrypt.end(), source.begin(), source.end());
            RunResult r = corvane(decrypt, block);
            EXPECT_EQ(r.exitStatus, 0) << r.err;
            EXPECT_EQ(r.out, "protected");
            std::vector<std::string> sign = {"rsa", "sign", "--key", keyFile, "--raw", "--message", "sig"};
            sign.insert(sign.end(), source.begin(), source.end());
            EXPECT_EQ(corvane(sign).out, opensslSign(k.path(KeyForm::privatePkcs8Pem), write("sig", "sig")));
            std::vector<std::string> hex = {"rsa", "key", "--hex", keyFile};
            hex.insert(hex.end(), source.begin(), source.end());
            EXPECT_EQ(hexLines(corvane(hex).out).first, k.modulusHex());
        }
        expectFailure(
            corvane({"rsa", "decrypt", "--key", keyFile, "--passphrase-env", "CORVANE_TEST_WRONG"}, "AAAA"),
            1, keyFile + ": the passphrase is wrong or the key file is damaged", "wrong passphrase");
        expectFailure(corvane({"rsa", "decrypt", "--key", keyFile}, "AAAA"), 1,
                      "give its passphrase with --passin-file FILE or --passin-env NAME",
                      "no terminal");
    }
    expectFailure(corvane({"rsa", "decrypt", "--key", k.path(KeyForm::encryptedPkcs8Pem), "--passphrase-file",
                           file("absent")},
                          "AAAA"),
                  1, "passphrase file " + file("absent") + ": No such file", "missing passphrase file");
}

// What an encrypted key file shows before it is decrypted has a message of
// its own that names the file: an iteration count above the limit (which
// --max-iterations sets), DER shorter than its header says, a ciphertext
// that is not whole cipher blocks.
TEST_F(CliRsaKeys, EncryptedKeyFilesAreJudgedBeforeTheyAreDecrypted) {
    OpensslKeyFiles& k = key(512);
    const std::string passphraseFile = write("passphrase", std::string(kKeyFilePassphrase) + "\n");
    const std::string der = readTextFile(k.path(KeyForm::encryptedPkcs8Der));
    const std::string cutDer = write("cut.der", der.substr(0, der.size() - 16));
    // The traditional PEM's ciphertext, five bytes short of whole blocks.
    const std::string pem = readTextFile(k.path(KeyForm::encryptedPkcs1Pem));
    const std::size_t bodyAt = pem.find("\n\n") + 2, endAt = pem.find("-----END");
    std::string body = pem.substr(bodyAt, endAt - bodyAt);
    std::erase(body, '\n');
    Bytes ciphertext = corvane::v1::base64Decode(body);
    ciphertext.resize(ciphertext.size() - 5);
    const std::string partial =
        write("partial.pem", pem.substr(0, bodyAt) + corvane::v1::base64Encode(ciphertext) + "\n" + pem.substr(endAt));
    const std::string p8 = k.path(KeyForm::encryptedPkcs8Der);
    // PBES2 (PBKDF2-HMAC-SHA256, AES-256-CBC) asking for 2^32 - 1 iterations.
    const Bytes costlyDer = fromHex(
        "306e305a06092a864886f70d01050d304d302c06092a864886f70d01050c301f04080102030405060708020500ffffffff300c06"
        "082a864886f70d02090500301d060960864801650304012a0410000000000000000000000000000000000410"
        "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a");
    const std::string costly = write("costly.der", std::string(costlyDer.begin(), costlyDer.end()));
    const struct {
        std::vector<std::string> extra;
        std::string file;
        int status;
        std::string message;
    } cases[] = {
        {{"--max-iterations", "2047"}, p8, 1,
         p8 + ": the key's passphrase derivation runs 2048 iterations, more than the limit of 2047; give "
              "--max-iterations 2048"},
        {{"--max-iterations", "2048"}, p8, 0, ""},
        {{"--max-iterations", "0"}, p8, 2, "--max-iterations takes 1 to 2147483647"},
        // Above what any key file may ask for: refused, not read as an unbounded limit.
        {{"--max-iterations", "2147483648"}, p8, 2, "--max-iterations takes 1 to 2147483647"},
        {{"--max-iterations", "4294967295"}, p8, 2, "--max-iterations takes 1 to 2147483647"},
        {{"--max-iterations", "2147483647"}, p8, 0, ""},
        {{"--max-iterations", "2147483647"}, costly, 1,
         costly + ": the key's passphrase derivation runs 4294967295 iterations, more than any key file may ask "
                  "for (at most 2147483647)"},
        {{}, cutDer, 1, cutDer + ": the key file is damaged: the DER is shorter than its header says"},
        {{}, partial, 1,
         partial + ": the key file is damaged: the encrypted key is not a whole number of cipher blocks"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"rsa", "key", "--passphrase-file", passphraseFile, c.file};
        args.insert(args.end() - 1, c.extra.begin(), c.extra.end());
        const RunResult r = corvane(args);
        if (c.status == 0)
            EXPECT_EQ(r.exitStatus, 0) << r.err;
        else
            expectFailure(r, c.status, c.message, describe(args));
    }
}

// On a terminal, with no passphrase option, the tool asks for it there,
// without echo, and goes on.
TEST_F(CliRsaKeys, PassphraseIsAskedOnTheTerminal) {
    OpensslKeyFiles& k = key(512);
    const std::string blockFile = write(
        "prompted-block", oracle({"openssl", "pkeyutl", "-encrypt", "-pubin", "-inkey",
                                  k.path(KeyForm::publicSpkiPem), "-in", write("message", "asked for")}));
    const std::string keyFile = k.path(KeyForm::encryptedPkcs8Pem);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0) << "forkpty: " << std::strerror(errno);
    if (pid == 0) {
        execl(kTool, kTool, "rsa", "decrypt", "--raw", "--key", keyFile.c_str(), blockFile.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string seen;
    auto readUntil = [&](const std::string& wanted) {
        char buffer[256];
        while (seen.find(wanted) == std::string::npos) {
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) return false;
            seen.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    };
    EXPECT_TRUE(readUntil("Passphrase for " + keyFile + ": ")) << seen;
    std::string answer = std::string(kKeyFilePassphrase) + "\n";
    ASSERT_EQ(::write(master, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
    readUntil("asked for");
    readUntil("\x04");  // to the end: read fails once the tool has gone
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
    EXPECT_NE(seen.find("asked for"), std::string::npos) << seen;
    EXPECT_EQ(seen.find(kKeyFilePassphrase), std::string::npos) << "the passphrase was echoed: " << seen;
}

// The key is read and checked first: a bad key is reported as such whatever
// the input holds, and the input is not read at all.
TEST_F(CliRsaKeys, KeysAreReadBeforeTheInput) {
    const std::string junk =
        write("junk.pem", "-----BEGIN PRIVATE KEY-----\nnot a key\n-----END PRIVATE KEY-----\n");
    const std::string notBase64 = "**** not Base64 ****";
    expectFailure(corvane({"rsa", "decrypt", "--key", junk}, notBase64), 1, "not an RSA private key",
                  "decrypt");
    expectFailure(corvane({"rsa", "decrypt", "--key", file("absent")}, notBase64), 1, "absent: No such file",
                  "decrypt, no key");
    expectFailure(corvane({"rsa", "sign", "--key", junk, file("absent-input")}), 1, "not an RSA private key",
                  "sign");
    expectFailure(corvane({"rsa", "recover", "--pubkey", junk}, notBase64), 1, "not an RSA public key",
                  "recover");
    expectFailure(corvane({"rsa", "encrypt", "--pubkey", junk, file("absent-input")}), 1,
                  "not an RSA public key", "encrypt");
    expectFailure(corvane({"rsa", "encrypt", "--modulus", std::string(128, 'c'), "--exponent", "01",
                           file("absent-input")}),
                  1, "public exponent is 1", "hex key");
    // A key on standard input, the block in a file.
    std::string block = corvane({"rsa", "encrypt", "--pubkey", key(512).path(KeyForm::publicSpkiPem), "--raw",
                                 "--message", "key from stdin"})
                            .out;
    RunResult r = corvane({"rsa", "decrypt", "--raw", "--key", "-", write("block-file", block)},
                          readTextFile(key(512).path(KeyForm::privatePkcs8Pem)));
    EXPECT_EQ(r.out, "key from stdin") << r.err;
}

TEST_F(CliRsaKeys, KeyFilesAndInputsHaveSizeLimits) {
    const std::string& pub = key(512).path(KeyForm::publicSpkiPem);
    const std::string& priv = key(512).path(KeyForm::privatePkcs8Pem);
    expectFailure(corvane({"rsa", "encrypt", "--pubkey", "/dev/zero", "--message", "hi"}), 1,
                  "/dev/zero: more than 1 MiB; no key file is that large", "endless key file");
    expectFailure(
        corvane({"rsa", "decrypt", "--key", "-", write("b", "AAAA")}, std::string((1 << 20) + 1, 'k')), 1,
        "standard input: more than 1 MiB", "key on standard input");
    expectFailure(corvane({"rsa", "encrypt", "--pubkey", pub}, std::string(65537, 'm')), 1,
                  "standard input: more than 65536 bytes", "message");
    expectFailure(corvane({"rsa", "decrypt", "--key", priv, "/dev/zero"}), 1,
                  "/dev/zero: more than 65536 bytes", "endless block");
    expectFailure(
        corvane({"rsa", "encrypt", "--pubkey", pub, "--passphrase-file", "/dev/zero", "--message", "x"}), 1,
        "holds more than 4096 bytes", "endless passphrase file");
}

// --hex writes in lower-case hexadecimal what the other forms write: the
// block of encrypt and sign, the message of decrypt and recover (od, the
// oracle, gives the hex of the raw output).
TEST_F(CliRsaKeys, HexOutputIsTheRawOutputInHexadecimal) {
    auto hexOf = [](const std::string& bytes) {
        std::string text = oracle({"od", "-An", "-v", "-tx1"}, bytes);
        std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
        return text + "\n";
    };
    OpensslKeyFiles& k = key(768);
    const std::string priv = k.path(KeyForm::privatePkcs8Pem), pub = k.path(KeyForm::publicSpkiPem);
    const std::string message = "hex \x01\xff message";

    RunResult signature = corvane({"rsa", "sign", "--key", priv, "--message", message, "--hex"});
    ASSERT_EQ(signature.exitStatus, 0) << signature.err;
    const std::string rawSignature =
        corvane({"rsa", "sign", "--key", priv, "--message", message, "--raw"}).out;
    EXPECT_EQ(signature.out, hexOf(rawSignature));
    EXPECT_EQ(corvane({"rsa", "recover", "--pubkey", pub, "--raw", "--hex"}, rawSignature).out,
              hexOf(message));

    RunResult block = corvane({"rsa", "encrypt", "--pubkey", pub, "--message", message, "--hex"});
    ASSERT_EQ(block.exitStatus, 0) << block.err;
    ASSERT_EQ(block.out.size(), 2 * 96 + 1u);
    EXPECT_EQ(block.out.find_first_not_of("0123456789abcdef"), 2 * 96u);
    const std::vector<std::uint8_t> blockBytes =
        corvane::v1::hexDecode(block.out, corvane::v1::HexWhitespace::skip);
    const std::string rawBlock(blockBytes.begin(), blockBytes.end());
    EXPECT_EQ(corvane({"rsa", "decrypt", "--key", priv, "--raw"}, rawBlock).out, message);
    EXPECT_EQ(corvane({"rsa", "decrypt", "--key", priv, "--raw", "--hex"}, rawBlock).out, hexOf(message));

    for (const char* action : {"encrypt", "sign"}) {
        std::vector<std::string> args = {"rsa", action, "--message", "x", "--raw", "--hex"};
        args.insert(args.end(), {std::string(action) == "sign" ? "--key" : "--pubkey", pub});
        if (std::string(action) == "sign") args.back() = priv;
        expectFailure(corvane(args), 2, "either --raw or --hex", describe(args));
    }
}

TEST_F(CliRsaKeys, PublicKeysThatProtectNothingAreRefused) {
    const std::string modulus = key(512).modulusHex();
    std::string evenModulus = modulus;
    evenModulus.back() = '0';
    const std::vector<std::pair<std::pair<std::string, std::string>, std::string>> hexKeys = {
        {{modulus, "1"}, "the public exponent is 1"},        {{modulus, "0001"}, "the public exponent is 1"},
        {{modulus, "0"}, "the public exponent is zero"},     {{modulus, "04"}, "the public exponent is even"},
        {{modulus, "10000"}, "the public exponent is even"}, {{evenModulus, "010001"}, "the modulus is even"},
    };
    const std::string block = std::string(64, '\x01');
    for (const auto& [hexKey, fragment] : hexKeys) {
        const auto& [m, e] = hexKey;
        expectFailure(corvane({"rsa", "encrypt", "--modulus", m, "--exponent", e, "--message", "x"}), 1,
                      fragment, "encrypt, exponent " + e);
        expectFailure(corvane({"rsa", "recover", "--modulus", m, "--exponent", e, "--raw"}, block), 1,
                      fragment, "recover, exponent " + e);
    }
    // Key files: an RSAPublicKey with e = 1, and one with e = 4, made with openssl's ASN.1 writer.
    for (const auto& [exponent, fragment] :
         std::vector<std::pair<std::string, std::string>>{{"1", "the public exponent is 1"}, {"4", "even"}}) {
        std::string config = write(
            "key.cnf", "asn1=SEQUENCE:key\n[key]\nn=INTEGER:0x" + modulus + "\ne=INTEGER:" + exponent + "\n");
        std::string der = file("e" + exponent + ".der");
        oracle({"openssl", "asn1parse", "-genconf", config, "-out", der, "-noout"});
        expectFailure(corvane({"rsa", "encrypt", "--pubkey", der, "--message", "x"}), 1, fragment,
                      "key file, e = " + exponent);
        expectFailure(corvane({"rsa", "recover", "--pubkey", der}, "AAAA"), 1, fragment,
                      "recover, key file, e = " + exponent);
        // Reading it is refused as well: no reader takes such a key.
        expectFailure(corvane({"rsa", "key", "--hex", der}), 1, fragment, "key, key file, e = " + exponent);
    }
}

}  // namespace
