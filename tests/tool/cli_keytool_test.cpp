// corvane des3 with a passphrase and corvane rsa key's output forms against
// the openssl program: openssl enc -des-ede3-cbc -pbkdf2 reads what the
// tool writes and the other way round; rsa key --text, --outform,
// --pkcs1/--pkcs8 and --private write what openssl rsa, pkey and pkcs8
// write; keys written under a passphrase open in openssl; passphrases asked
// on a terminal; and the option combinations that are refused.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/cli/cli_tool.h"
#include "tests/support/cli/tool_key_suite.h"
#include "tests/support/rsa/openssl_key_files.h"

using namespace corvane::test;

namespace {

using corvane::test::corvane;

class CliKeytool : public ToolKeySuite<512, 768, 1024> {};

// Runs the tool on a terminal of its own and types each answer once its
// prompt has appeared. Returns the exit status and what the terminal showed.
std::pair<int, std::string> onTerminal(const Args& args,
                                       const std::vector<std::pair<std::string, std::string>>& dialogue) {
    std::vector<char*> argv = {const_cast<char*>(kTool)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        execv(kTool, argv.data());
        _exit(127);
    }
    std::string seen;
    auto readUntil = [&](const std::string& wanted) {
        char buffer[256];
        while (seen.find(wanted) == std::string::npos) {
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) return;
            seen.append(buffer, static_cast<std::size_t>(n));
        }
    };
    for (const auto& [prompt, answer] : dialogue) {
        readUntil(prompt);
        seen.erase(0, seen.find(prompt) + prompt.size());  // the next prompt may repeat this one
        (void)!write(master, (answer + "\n").data(), answer.size() + 1);
    }
    readUntil("\x04");  // to the end: read fails once the tool has gone
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, seen};
}

TEST_F(CliKeytool, Des3PassphraseCiphertextsGoBothWaysWithOpenssl) {
    Rng rng(0xde5);
    ScopedEnvironment environment;
    environment.set("CORVANE_TEST_PASS", "env passphrase");
    const std::string passFile = write("pass", "file passphrase\n");
    // Length, passphrase from a file (else a variable), iterations, digest.
    const std::tuple<std::size_t, bool, std::string, std::string> cases[] = {{0, false, "", ""},
                                                                             {1, true, "1", ""},
                                                                             {8, false, "", "sha1"},
                                                                             {77, true, "20000", "sha512"},
                                                                             {5000, false, "3", "md5"}};
    for (const auto& [length, fromFile, iterations, digest] : cases) {
        Args ours = fromFile ? Args{"--pass-file", passFile} : Args{"--pass-env", "CORVANE_TEST_PASS"};
        Args theirs = {"-pass", fromFile ? "file:" + passFile : "env:CORVANE_TEST_PASS"};
        if (!iterations.empty())
            ours = ours + Args{"--iter", iterations}, theirs = theirs + Args{"-iter", iterations};
        if (!digest.empty()) ours = ours + Args{"--md", digest}, theirs = theirs + Args{"-md", digest};
        const std::string plain = randomText(rng, length);
        const std::string plainFile = write("plain", plain);
        const Args enc = {"openssl", "enc", "-des-ede3-cbc", "-pbkdf2"};
        for (bool raw : {true, false}) {
            SCOPED_TRACE(describe(ours) + (raw ? " --raw" : " Base64"));
            const Args rawFlag = raw ? Args{"--raw"} : Args{};
            const Args base64Flags = raw ? Args{} : Args{"-a", "-A"};
            // The tool encrypts, openssl decrypts.
            RunResult sealed = corvane(Args{"des3", "encrypt"} + ours + rawFlag + Args{plainFile});
            ASSERT_EQ(sealed.exitStatus, 0) << sealed.err;
            EXPECT_EQ(sealed.out.rfind(raw ? "Salted__" : "U2FsdGVkX1", 0), 0u);
            EXPECT_EQ(oracle(enc + theirs + base64Flags + Args{"-d", "-in", write("sealed", sealed.out)}),
                      plain);
            // openssl encrypts, the tool decrypts.
            std::string made = oracle(enc + theirs + base64Flags + Args{"-in", plainFile});
            RunResult opened = corvane(Args{"des3", "decrypt"} + ours + rawFlag, made);
            EXPECT_EQ(opened.exitStatus, 0) << opened.err;
            EXPECT_EQ(opened.out, plain);
        }
    }
}

TEST_F(CliKeytool, RefusalsAreOneLineWithTheirStatus) {
    ScopedEnvironment environment;
    environment.set("CORVANE_TEST_PASS", "right");
    environment.set("CORVANE_TEST_WRONG", "wrong");
    environment.set("CORVANE_TEST_EMPTY", "");
    const std::string plainFile = write("plain", "some plaintext bytes");
    const Args decrypt = {"des3", "decrypt", "--raw"};
    // The format's only check is the padding: about one salt in 256 lets a
    // wrong passphrase (or digest) "decrypt" to garbage. Take a message that
    // both wrong ones below are refused on.
    std::string sealed;
    do {
        sealed = corvane({"des3", "encrypt", "--raw", "--pass-env", "CORVANE_TEST_PASS", plainFile}).out;
    } while (corvane(decrypt + Args{"--pass-env", "CORVANE_TEST_WRONG"}, sealed).exitStatus == 0 ||
             corvane(decrypt + Args{"--pass-env", "CORVANE_TEST_PASS", "--md", "sha1"}, sealed).exitStatus == 0);
    const Args rsaKey = {"rsa", "key"};
    const std::string& keyFile = key(512).path(KeyForm::privatePkcs8Pem);
    struct Failure {
        Args args;
        std::string input;
        int status;
        std::string fragment;
    };
    const Failure failures[] = {
        {decrypt + Args{"--pass-env", "CORVANE_TEST_WRONG"}, sealed, 1, "wrong passphrase"},
        {decrypt + Args{"--pass-env", "CORVANE_TEST_PASS", "--md", "sha1"}, sealed, 1, "wrong passphrase"},
        {decrypt + Args{"--pass-env", "CORVANE_TEST_PASS"}, "Salted_", 1, "too short to hold"},
        {decrypt + Args{"--pass-env", "CORVANE_TEST_PASS"}, "Plain___12345678abcdefgh", 1,
         "does not start with \"Salted__\""},
        {decrypt + Args{"--pass-env", "CORVANE_TEST_EMPTY"}, sealed, 1, "the passphrase is empty"},
        {decrypt + Args{"--pass-prompt"}, sealed, 1, "no terminal"},
        {decrypt + Args{"--pass-env", "CORVANE_TEST_PASS", "--iv-hex", "00"}, sealed, 2, "not both"},
        {decrypt + Args{"--pass-env", "CORVANE_TEST_PASS", "--pass-prompt"}, sealed, 2, "not more"},
        {decrypt + Args{"--md", "sha1"}, sealed, 2, "go with a passphrase"},
        {decrypt + Args{"--pass-env", "CORVANE_TEST_PASS", "--iter", "0"}, sealed, 2, "--iter takes"},
        {decrypt + Args{"--pass-env", "CORVANE_TEST_PASS", "--md", "sha999"}, sealed, 2, "not a digest"},
        {rsaKey + Args{"--hex", "--private", keyFile}, "", 2, "--hex prints"},
        {rsaKey + Args{"--text", "--outform", "pem", keyFile}, "", 2, "--text prints"},
        {rsaKey + Args{"--pkcs1", "--pkcs8", keyFile}, "", 2, "not both"},
        {rsaKey + Args{"--outform", "txt", keyFile}, "", 2, "pem or der"},
        {rsaKey + Args{"--pass-out-env", "X", keyFile}, "", 2, "give --private"},
        {rsaKey + Args{"--private", "--pkcs1", "--outform", "der", "--pass-out-env", "X", keyFile}, "", 2,
         "exists only as PEM"},
        {rsaKey + Args{"--private", key(512).path(KeyForm::publicSpkiPem)}, "", 1, "not an RSA private key"},
    };
    for (const Failure& f : failures)
        expectFailure(corvane(f.args, f.input), f.status, f.fragment, describe(f.args));
}

TEST_F(CliKeytool, KeyTextIsWhatOpensslPrints) {
    for (unsigned bits : {512u, 768u, 1024u}) {
        OpensslKeyFiles& k = key(bits);
        SCOPED_TRACE(bits);
        const std::string& privateKey = k.path(KeyForm::privatePkcs1Pem);
        EXPECT_EQ(corvane({"rsa", "key", "--text", "--private", privateKey}).out,
                  oracle({"openssl", "rsa", "-in", privateKey, "-text", "-noout"}));
        const std::string expectedPublic =
            oracle({"openssl", "rsa", "-pubin", "-in", k.path(KeyForm::publicSpkiPem), "-text", "-noout"});
        EXPECT_EQ(corvane({"rsa", "key", "--text", privateKey}).out, expectedPublic);
        EXPECT_EQ(corvane({"rsa", "key", "--text", k.path(KeyForm::publicPkcs1Der)}).out, expectedPublic);
    }
}

TEST_F(CliKeytool, KeyFormsAreWhatOpensslWrites) {
    OpensslKeyFiles& k = key(768);
    const std::string& input = k.path(KeyForm::encryptedPkcs1Pem);
    const std::string passFile = write("pass", std::string(kKeyFilePassphrase) + "\n");
    const std::pair<Args, KeyForm> forms[] = {
        {{"--pkcs8", "--outform", "pem"}, KeyForm::publicSpkiPem},
        {{"--outform", "der"}, KeyForm::publicSpkiDer},
        {{"--pkcs1"}, KeyForm::publicPkcs1Pem},
        {{"--pkcs1", "--outform", "der"}, KeyForm::publicPkcs1Der},
        {{"--private"}, KeyForm::privatePkcs8Pem},
        {{"--private", "--pkcs1"}, KeyForm::privatePkcs1Pem},
        {{"--private", "--pkcs1", "--outform", "der"}, KeyForm::privatePkcs1Der},
    };
    for (const auto& [options, form] : forms) {
        const Args args = Args{"rsa", "key", "--passphrase-file", passFile} + options + Args{input};
        RunResult r = corvane(args);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.out, readTextFile(k.path(form))) << describe(args);
    }
    // (openssl pkey -outform DER writes PKCS #1 for RSA keys; pkcs8 -topk8
    // writes PKCS #8.)
    EXPECT_EQ(corvane({"rsa", "key", "--private", "--outform", "der", k.path(KeyForm::privatePkcs1Pem)}).out,
              oracle({"openssl", "pkcs8", "-topk8", "-nocrypt", "-outform", "DER", "-in",
                      k.path(KeyForm::privatePkcs1Pem)}));

    // Written under a new passphrase, the key opens in openssl with it.
    ScopedEnvironment environment;
    environment.set("CORVANE_TEST_NEW", "new passphrase");
    const Args newPassphrase = {"rsa", "key", "--private", "--pass-out-env", "CORVANE_TEST_NEW"};
    const std::pair<Args, std::string> encrypted[] = {
        {{}, "-----BEGIN ENCRYPTED PRIVATE KEY-----"},
        {{"--pkcs1"}, "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-256-CBC,"},
        {{"--outform", "der"}, ""},
    };
    for (const auto& [options, start] : encrypted) {
        const Args args = newPassphrase + options + Args{k.path(KeyForm::privatePkcs8Pem)};
        RunResult r = corvane(args);
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.out.rfind(start, 0), 0u) << describe(args);
        const std::string file = write("written", r.out);
        EXPECT_EQ(oracle({"openssl", "pkey", "-in", file, "-passin", "pass:new passphrase"}),
                  readTextFile(k.path(KeyForm::privatePkcs8Pem)));
    }
}

// New passphrases asked on a terminal are asked twice; the two must match.
TEST_F(CliKeytool, NewPassphrasesAreAskedTwiceOnTheTerminal) {
    const std::string keyFile = file("prompted.pem");
    auto [status, seen] =
        onTerminal({"rsa", "keygen", "--bits", "512", "--out", keyFile, "--pass-prompt"},
                   {{"Passphrase for the new key", "typed twice"}, {"Again", "typed twice"}});
    EXPECT_EQ(status, 0) << seen;
    EXPECT_EQ(seen.find("typed twice"), std::string::npos) << "echoed: " << seen;
    oracle({"openssl", "pkey", "-in", keyFile, "-passin", "pass:typed twice", "-noout"});

    const std::string other = file("mismatch.pem");
    auto [failed, shown] = onTerminal({"rsa", "keygen", "--bits", "512", "--out", other, "--pass-prompt"},
                                      {{"Passphrase for the new key", "one"}, {"Again", "two"}});
    EXPECT_EQ(failed, 1) << shown;
    EXPECT_NE(shown.find("the two passphrases typed differ"), std::string::npos) << shown;
    EXPECT_NE(access(other.c_str(), F_OK), 0);
}

}  // namespace
