// SPDX-License-Identifier: MIT
#include "NotifydConfig.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr const char* REQUIRED = "relay = smtp://127.0.0.1:2525\n"
                                 "from = orvantis@example.org\n"
                                 "allow = @example.com\n";

TEST(NotifydConfigTest, ReadsEveryKeyWithCommentsBlanksAndCrLfLineEnds) {
    NotifydConfig config;
    std::string error;
    ASSERT_TRUE(NotifydConfig::Parse(
        "# the relay\r\n  listen =  [::1]:8125\r\n\r\nrelay = SMTPS://127.0.0.1:465/\r\n"
        "relay_user = notify\r\nrelay_password = p#ss = word\r\nfrom = orvantis@example.org\r\n"
        "allow = user@example.com, @example.org\r\nper_recipient_per_hour = 3\r\n"
        "per_minute = 50\r\nspool = /var/tmp/spool\r\nper_client_per_minute = 5\r\n"
        "per_client_connections = 0\r\ntrusted_proxies = 127.0.0.1 ,::FFFF:127.0.0.1, ::1\r\n",
        config, error))
        << error;
    EXPECT_EQ(config.listenHost, "::1");
    EXPECT_EQ(config.listenPort, 8125);
    EXPECT_EQ(config.relay.url, "smtps://127.0.0.1:465");
    EXPECT_EQ(config.relay.password, "p#ss = word");
    EXPECT_TRUE(config.relay.requireTls); // a login never travels in clear by default
    EXPECT_TRUE(config.allow.Allows("anyone@example.org"));
    EXPECT_EQ(config.perRecipientPerHour, 3);
    EXPECT_EQ(config.perMinute, 50);
    EXPECT_EQ(config.spool, "/var/tmp/spool");
    EXPECT_EQ(config.http.trustedProxies,
              (std::vector<std::string>{"127.0.0.1", "127.0.0.1", "::1"}));

    NotifydConfig defaults;
    ASSERT_TRUE(NotifydConfig::Parse(REQUIRED, defaults, error)) << error;
    EXPECT_EQ(defaults.listenHost + ":" + std::to_string(defaults.listenPort), "127.0.0.1:8025");
    EXPECT_EQ(defaults.perRecipientPerHour, 12);
    EXPECT_FALSE(defaults.relay.requireTls);
}

struct BadCase {
    std::string text;
    const char* message; // a part of the error
};

void PrintTo(const BadCase& c, std::ostream* out) {
    *out << c.message;
}

class NotifydBadConfigTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(NotifydBadConfigTest, StopsWithAMessageThatNamesTheProblem) {
    NotifydConfig config;
    std::string error;
    EXPECT_FALSE(NotifydConfig::Parse(GetParam().text, config, error));
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Settings, NotifydBadConfigTest, ::testing::Values(
    BadCase{REQUIRED + std::string("listen_on = 127.0.0.1:1\n"), "line 4: unknown key 'listen_on'"},
    BadCase{"relay = smtp://127.0.0.1\nrelay = smtp://127.0.0.1\n", "line 2: 'relay' is set twice"},
    BadCase{"just words\n", "line 1: expected 'key = value'"},
    BadCase{"listen = 127.0.0.1\n", "bad value for 'listen'"},
    BadCase{"listen = 127.0.0.1:65536\n", "bad value for 'listen'"},
    BadCase{"listen = ::1:25\n", "bad value for 'listen'"},
    BadCase{"relay = http://127.0.0.1\n", "bad value for 'relay'"},
    BadCase{"relay = smtp://user:s3cret@127.0.0.1\n", "bad value for 'relay': 'smtp://...@127.0.0.1'"},
    BadCase{"trusted_proxies = 127.0.0.1, localhost\n", "bad value for 'trusted_proxies'"},
    BadCase{"relay = smtp://127.0.0.1:0\n", "bad value for 'relay'"},
    BadCase{"relay_starttls = maybe\n", "bad value for 'relay_starttls'"},
    BadCase{"from = Orvantis <orvantis@example.org>\n", "bad value for 'from'"},
    BadCase{"allow = example.com\n", "bad value for 'allow'"},
    BadCase{"per_recipient_per_hour = 0\n", "bad value for 'per_recipient_per_hour'"},
    BadCase{"per_minute = 10x\n", "bad value for 'per_minute'"},
    BadCase{"spool = var/spool\n", "bad value for 'spool'"},
    BadCase{"store = mysql://u:s3cret@127.0.0.1/x\n", "bad value for 'store': 'mysql://u:***@127.0.0.1/x'"},
    BadCase{"store = host=127.0.0.1 password='s3cret\n", "bad value for 'store': 'host=127.0.0.1 password=***'"},
    BadCase{REQUIRED + std::string("store = postgresql://127.0.0.1/x\nspool = /var/tmp/s\n"), "'store' and 'spool' exclude each other"},
    BadCase{"relay = smtp://127.0.0.1\nfrom = a@example.org\n", "'allow' is not set"},
    BadCase{REQUIRED + std::string("relay_user = notify\n"), "'relay_user' and 'relay_password' go together"},
    BadCase{"route a@example.com = pager:http://127.0.0.1/x\n", "line 1: bad route: unknown channel kind 'pager'"},
    BadCase{"route a@example.com = ntfy:ftp://127.0.0.1/x\n", "bad route: ntfy: not an http:// or https:// URL"},
    BadCase{"route a@example.com = webhook:https://u:s3cret@127.0.0.1/\n", "bad route: webhook: not an http"},
    BadCase{"route @example.com = mail\nroute @EXAMPLE.com = mail\n", "line 2: bad route: a second route for @example.com"},
    BadCase{REQUIRED + std::string("route @example.com = gotify:http://127.0.0.1\n"), "'gotify_token' is not set"},
    BadCase{"gotify_token = s3cret\x01\n", "bad value for 'gotify_token': (expected"}));
// clang-format on

TEST(NotifydConfigTest, UsesOnlyAFileThatNobodyElseCanChangeOrReadTheLoginFrom) {
    struct File {
        mode_t mode; // 0: a FIFO
        const char* text;
        uid_t owner;         // 0: left as made
        const char* message; // a part of the error; empty when the file is used
    };
    const char* login = "relay_user = u\nrelay_password = s3cret\n";
    for (const File& file :
         {File{0600, login, 0, ""}, File{0640, login, 0, ""}, File{0644, "", 0, ""},
          File{0644, login, 0, "others can read it (mode 0644"},
          File{0644, "store = postgresql://u:s3cret@127.0.0.1/x\n", 0, "others can read it"},
          File{0644, "store = host=127.0.0.1 dbname=x\n", 0, ""},
          File{0660, "", 0, "others can write it (mode 0660"},
          File{0600, "", 65534, "belongs to user 65534"}, File{0, "", 0, "not a regular file"}}) {
        TempDir dir;
        const std::string path = dir.File("notifyd.conf");
        std::ofstream(path) << REQUIRED << file.text;
        chmod(path.c_str(), file.mode);
        if ((file.mode == 0 && (unlink(path.c_str()) != 0 || mkfifo(path.c_str(), 0600) != 0)) ||
            (file.owner != 0 && chown(path.c_str(), file.owner, file.owner) != 0)) {
            continue; // only root can give a file away
        }
        NotifydConfig config;
        std::string error;
        EXPECT_EQ(NotifydConfig::Load(path, config, error), file.message[0] == '\0') << error;
        EXPECT_NE(error.find(file.message), std::string::npos) << error;
        EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    }
}

TEST(NotifydConfigTest, AFileThatCannotBeReadIsNamedInTheMessage) {
    NotifydConfig config;
    std::string error;
    EXPECT_FALSE(NotifydConfig::Load("/nonexistent/notifyd.conf", config, error));
    EXPECT_NE(error.find("/nonexistent/notifyd.conf"), std::string::npos) << error;
}

} // namespace
