// SPDX-License-Identifier: MIT
#include "PgAlertStore.h"
#include "NotifydConfig.h"
#include "SpoolImporter.h"
#include "StoreCommands.h"
#include "support/PostgresServer.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Outcome = Delivery::Outcome;
using State = AlertProgress::State;

Route RouteOf(const std::vector<std::string>& texts) {
    Route route;
    for (const std::string& text : texts) {
        Channel channel;
        std::string error;
        EXPECT_TRUE(Channel::Parse(text, channel, error)) << error;
        route.push_back(channel);
    }
    return route;
}

SpooledMail MailTo(const std::string& recipient) {
    SpooledMail mail;
    mail.recipient = recipient;
    mail.message = "Subject: Gold price changed\r\n\r\nGold is 1662.50\r\n";
    mail.alert = Alert::Test(recipient, MailSpool::NewName(), std::chrono::system_clock::now());
    return mail;
}

class PgAlertStoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server = new PostgresServer; }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override {
        if (!s_server->Available()) {
            GTEST_SKIP() << "PostgreSQL is not installed under /usr/lib/postgresql";
        }
        ASSERT_TRUE(s_server->Running()) << s_server->Failure();
        static int databases = 0;
        m_conninfo = s_server->NewDatabase("alerts" + std::to_string(++databases));
    }

    // One copy of the service: its own connection and name.
    std::unique_ptr<PgAlertStore> Copy(const std::string& name,
                                       std::chrono::milliseconds lease = 120s,
                                       std::chrono::seconds fallbackAfter = 300s) {
        auto store = std::make_unique<PgAlertStore>(
            PgAlertStore::Settings{m_conninfo, name, lease, 10s, fallbackAfter});
        int found = 0;
        std::string error;
        EXPECT_TRUE(store->Open(found, error)) << error;
        return store;
    }

    // Runs a statement of the test's own, as an operator or a broken copy might, and gives
    // the first field of its answer.
    std::string Sql(const std::string& statement, const std::vector<PgConnection::Param>& params) {
        PgConnection db;
        std::string error;
        EXPECT_TRUE(db.Open(m_conninfo, 10000, error)) << error;
        const PgConnection::Result result = db.Exec(statement, params, error);
        EXPECT_TRUE(result) << error;
        return result && PQntuples(result.get()) > 0 ? PgConnection::Text(result.get(), 0, 0)
                                                     : std::string();
    }

    std::string Stored(PgAlertStore& store, const Route& route) {
        const SpooledMail mail = MailTo("ann@example.org");
        bool inserted = false;
        std::string error;
        EXPECT_TRUE(store.Store(mail, AlertProgress(route, mail.alert.received), inserted, error))
            << error;
        EXPECT_TRUE(inserted);
        return mail.alert.id;
    }

    static inline PostgresServer* s_server = nullptr;
    std::string m_conninfo;
};

struct OutcomeCase {
    const char* name;
    std::vector<std::string> route;
    std::vector<Outcome> outcomes; // one per claim, in turn
    std::chrono::seconds fallbackAfter;
    std::chrono::milliseconds retryIn;
    std::vector<State> states; // of each channel at the end
};

class PgAlertStoreOutcomeTest : public PgAlertStoreTest,
                                public ::testing::WithParamInterface<OutcomeCase> {};

// Each outcome is recorded, and the alert is due again only where the spool's sender would
// try it again: on a fault after its back-off, and on the next channel after a refusal.
TEST_P(PgAlertStoreOutcomeTest, RecordsEachOutcomeAndClaimsOnlyWhatIsDue) {
    const OutcomeCase& c = GetParam();
    const auto store = Copy("copy-a", 120s, c.fallbackAfter);
    const std::string id = Stored(*store, RouteOf(c.route));
    std::string error;
    for (const Outcome outcome : c.outcomes) {
        std::vector<PgAlertStore::Claim> claims = store->ClaimDue(10, error);
        ASSERT_EQ(claims.size(), 1U) << error;
        ASSERT_EQ(claims[0].mail.alert.id, id);
        EXPECT_EQ(store->Record(claims[0], Delivery{outcome, "detail"}, c.retryIn, error),
                  PgAlertStore::Recorded::Ok)
            << error;
    }
    EXPECT_TRUE(store->ClaimDue(10, error).empty()) << "finished or backing off";
    const std::optional<AlertProgress> receipt = store->Status(id, error);
    ASSERT_TRUE(receipt) << error;
    std::vector<State> states;
    for (const AlertProgress::Step& step : receipt->Steps()) {
        states.push_back(step.state);
    }
    EXPECT_EQ(states, c.states);
}

const std::vector<std::string> MAIL{"mail"};
const std::vector<std::string> PUSH_THEN_MAIL{"ntfy:http://127.0.0.1:9/gold", "mail"};

INSTANTIATE_TEST_SUITE_P(
    Outcomes, PgAlertStoreOutcomeTest,
    ::testing::Values(
        OutcomeCase{"DeliveredAtOnce", MAIL, {Outcome::Sent}, 300s, 0ms, {State::Delivered}},
        OutcomeCase{"DeliveredSkipsTheFallback",
                    PUSH_THEN_MAIL,
                    {Outcome::Sent},
                    300s,
                    0ms,
                    {State::Delivered, State::Skipped}},
        OutcomeCase{"RetriedUntilDelivered",
                    MAIL,
                    {Outcome::ServerFault, Outcome::Retry, Outcome::Sent},
                    300s,
                    0ms,
                    {State::Delivered}},
        OutcomeCase{
            "WaitsOutItsBackOff", MAIL, {Outcome::ServerFault}, 300s, 1h, {State::Retrying}},
        OutcomeCase{"RefusalFallsBackAtOnce",
                    PUSH_THEN_MAIL,
                    {Outcome::Refused, Outcome::Sent},
                    300s,
                    1h,
                    {State::Failed, State::Delivered}},
        OutcomeCase{"FaultsPastFallbackAfterFallBack",
                    PUSH_THEN_MAIL,
                    {Outcome::ServerFault, Outcome::Sent},
                    0s,
                    1h,
                    {State::Failed, State::Delivered}},
        OutcomeCase{"EveryChannelRefusedEndsInAFailureReceipt",
                    PUSH_THEN_MAIL,
                    {Outcome::Refused, Outcome::Refused},
                    300s,
                    0ms,
                    {State::Failed, State::Failed}}),
    [](const auto& tested) { return std::string(tested.param.name); });

// A copy that died leaves its claim to run out; then another takes it, and the dead one's
// late outcome is not recorded over the new owner's.
TEST_F(PgAlertStoreTest, AnExpiredLeaseIsTakenByAnotherCopy) {
    const auto first = Copy("copy-a", 300ms);
    const auto second = Copy("copy-b");
    Stored(*first, RouteOf(MAIL));
    std::string error;
    const std::vector<PgAlertStore::Claim> lost = first->ClaimDue(10, error);
    ASSERT_EQ(lost.size(), 1U) << error;
    EXPECT_TRUE(second->ClaimDue(10, error).empty()) << "the lease still holds";
    std::vector<PgAlertStore::Claim> taken;
    ASSERT_TRUE(WaitUntil([&] {
        taken = second->ClaimDue(10, error);
        return !taken.empty();
    })) << error;
    EXPECT_EQ(first->Record(lost[0], Delivery{Outcome::Sent, ""}, 0ms, error),
              PgAlertStore::Recorded::LeaseLost);
    EXPECT_EQ(second->Record(taken[0], Delivery{Outcome::Sent, ""}, 0ms, error),
              PgAlertStore::Recorded::Ok);
}

// Finished alerts go after keep_days; a waiting one stays however old it is.
TEST_F(PgAlertStoreTest, PruneRemovesOnlyFinishedAlertsOlderThanKeepDays) {
    const auto store = Copy("copy-a");
    const std::string finished = Stored(*store, RouteOf(MAIL));
    std::string error;
    const std::vector<PgAlertStore::Claim> claims = store->ClaimDue(10, error);
    ASSERT_EQ(claims.size(), 1U) << error;
    ASSERT_EQ(store->Record(claims[0], Delivery{Outcome::Refused, ""}, 0ms, error),
              PgAlertStore::Recorded::Ok);
    const std::string waiting = Stored(*store, RouteOf(MAIL));
    ASSERT_TRUE(store->Prune(7, error)) << error;
    EXPECT_TRUE(store->Status(finished, error));
    Sql("UPDATE alerts SET changed = now() - interval '8 days'", {});
    ASSERT_TRUE(store->Prune(7, error)) << error;
    EXPECT_FALSE(store->Status(finished, error));
    EXPECT_TRUE(store->Status(waiting, error));
}

// The limits hold for the service as a whole, not per copy.
TEST_F(PgAlertStoreTest, QuotasAreCountedAcrossCopies) {
    const auto first = Copy("copy-a");
    const auto second = Copy("copy-b");
    const PgAlertStore::Limits limits{3, 4, 5};
    using Verdict = RateLimiter::Verdict;
    std::string error;
    const std::vector<std::pair<PgAlertStore*, Verdict>> turns = {
        {first.get(), Verdict::Allowed},          {second.get(), Verdict::Allowed},
        {first.get(), Verdict::Allowed},          {second.get(), Verdict::RecipientLimited},
        {first.get(), Verdict::RecipientLimited},
    };
    for (const auto& [copy, verdict] : turns) {
        EXPECT_EQ(copy->Admit("127.0.0.1", "ann@example.org", limits, error), verdict) << error;
    }
    EXPECT_EQ(second->Admit("127.0.0.1", "bob@example.org", limits, error), Verdict::Allowed);
    EXPECT_EQ(first->Admit("127.0.0.1", "bob@example.org", limits, error), Verdict::ClientLimited);
}

// Two copies starting together: one creates the schema, the other waits and finds it.
TEST_F(PgAlertStoreTest, ConcurrentStartsCreateTheSchemaOnce) {
    int found[2] = {-1, -1};
    bool opened[2] = {false, false};
    std::vector<std::unique_ptr<PgAlertStore>> copies;
    for (const char* name : {"copy-a", "copy-b"}) {
        copies.push_back(std::make_unique<PgAlertStore>(
            PgAlertStore::Settings{m_conninfo, name, 120s, 10s, 300s}));
    }
    std::vector<std::thread> starts;
    std::string errors[2];
    for (int i = 0; i < 2; ++i) {
        starts.emplace_back([&, i] { opened[i] = copies[i]->Open(found[i], errors[i]); });
    }
    for (std::thread& start : starts) {
        start.join();
    }
    EXPECT_TRUE(opened[0] && opened[1]) << errors[0] << errors[1];
    EXPECT_EQ(std::min(found[0], found[1]), 0);
    EXPECT_EQ(std::max(found[0], found[1]), PgAlertStore::SCHEMA_VERSION);
}

// A row that no copy could have written is set aside, never delivered, and holds up no
// other alert.
TEST_F(PgAlertStoreTest, AnUnreadableRowIsSetAside) {
    const auto store = Copy("copy-a");
    Sql("INSERT INTO alerts (id, recipient, message, line, receipt, due)"
        " VALUES ($1, 'ann@example.org', '', 'alert gold x', 'garbage', now() - interval '1 h')",
        {MailSpool::NewName()});
    const std::string good = Stored(*store, RouteOf(MAIL));
    std::string error;
    const std::vector<PgAlertStore::Claim> claims = store->ClaimDue(10, error);
    ASSERT_EQ(claims.size(), 1U) << error;
    EXPECT_EQ(claims[0].mail.alert.id, good);
    EXPECT_EQ(Sql("SELECT count(*) FROM alerts WHERE due IS NULL", {}), "1");
}

// The database going away costs the calls made meanwhile, not the connection for good.
TEST_F(PgAlertStoreTest, TheStoreResumesOnceTheDatabaseIsBack) {
    const auto store = Copy("copy-a");
    const std::string id = Stored(*store, RouteOf(MAIL));
    ASSERT_TRUE(s_server->Stop());
    std::string error;
    EXPECT_FALSE(store->Status(id, error));
    EXPECT_FALSE(error.empty());
    ASSERT_TRUE(s_server->Start()) << s_server->Failure();
    error.clear();
    EXPECT_EQ(store->ClaimDue(10, error).size(), 1U) << error;
    PgConnection db;
    ASSERT_TRUE(db.Open(m_conninfo, 100, error)) << error;
    ASSERT_TRUE(s_server->Stop() && s_server->Start());
    EXPECT_FALSE(db.Run("SELECT pg_sleep(600)", {}, error))
        << "the time-out holds on the new connection too";
}

// A statement that hangs is cut by the server, not waited for.
TEST_F(PgAlertStoreTest, AStuckStatementIsCut) {
    PgConnection db;
    std::string error;
    ASSERT_TRUE(db.Open(m_conninfo, 100, error)) << error;
    EXPECT_FALSE(db.Run("SELECT pg_sleep(600)", {}, error));
    EXPECT_NE(error.find("statement timeout"), std::string::npos) << error;
}

// An import cut short, after the database kept an alert and before its file was removed,
// is run again: that alert arrives once.
TEST_F(PgAlertStoreTest, ImportRunTwiceMovesEachAlertOnce) {
    TempDir dir;
    const std::string folder = dir.File("spool");
    const std::vector<SpooledMail> mails = {MailTo("ann@example.org"), MailTo("bob@example.org")};
    {
        MailSpool spool(folder);
        std::string error;
        ASSERT_EQ(spool.Open(error), MailSpool::Opened::Ok) << error;
        for (const SpooledMail& mail : mails) {
            ASSERT_TRUE(spool.Store(mail.alert.id, mail, error)) << error;
        }
    }
    const auto store = Copy("importer");
    RouteTable routes;
    SpoolImporter importer(*store, routes);
    SpoolImporter::Counts counts;
    std::string error;
    ASSERT_TRUE(importer.Import(folder, counts, stderr, error)) << error;
    EXPECT_EQ(counts.moved, 2);
    {
        // The crash: the first file is back as if never removed.
        MailSpool spool(folder);
        ASSERT_EQ(spool.Open(error), MailSpool::Opened::Ok) << error;
        EXPECT_TRUE(spool.Waiting().empty());
        ASSERT_TRUE(spool.Store(mails[0].alert.id, mails[0], error)) << error;
    }
    SpoolImporter::Counts again;
    ASSERT_TRUE(importer.Import(folder, again, stderr, error)) << error;
    EXPECT_EQ(again.moved, 0);
    EXPECT_EQ(again.known, 1);
    EXPECT_EQ(store->ClaimDue(10, error).size(), 2U) << error;
}

// The program's status and what it said, stdout and stderr together.
std::pair<int, std::string> RunNotifyd(const std::string& arguments) {
    const std::string command = ORVANTIS_BIN_DIR "/orvantis-notifyd " + arguments + " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string said;
    std::array<char, 4096> chunk{};
    for (std::size_t n = 0;
         pipe != nullptr && (n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0;) {
        said.append(chunk.data(), n);
    }
    const int status = pipe != nullptr ? pclose(pipe) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, said};
}

// The program itself: a start with a store says which schema it found, and an import
// run twice moves each alert once.
TEST_F(PgAlertStoreTest, TheProgramPreparesTheStoreAndImportsASpoolOnce) {
    TempDir dir;
    const std::string config = dir.File("notifyd.conf");
    WriteFileBytes(config, "relay = smtp://127.0.0.1:9\nfrom = orvantis@example.org\n"
                           "allow = @example.org\nstore = " +
                               m_conninfo + "\n");
    chmod(config.c_str(), 0600);
    {
        MailSpool spool(dir.File("spool"));
        std::string error;
        ASSERT_EQ(spool.Open(error), MailSpool::Opened::Ok) << error;
        const SpooledMail mail = MailTo("ann@example.org");
        ASSERT_TRUE(spool.Store(mail.alert.id, mail, error)) << error;
    }
    const std::string import = "--config " + config + " --import-spool " + dir.File("spool");
    const std::vector<std::pair<std::string, std::string>> runs = {
        {import, "schema version 0 found, now 1\n1 alerts moved, 0 there already, 0 left"},
        {import, "schema version 1 found\n0 alerts moved, 0 there already, 0 left"},
    };
    for (const auto& [arguments, said] : runs) {
        const auto [status, output] = RunNotifyd(arguments);
        EXPECT_EQ(status, 0) << output;
        EXPECT_NE(output.find(said), std::string::npos) << output;
    }
    EXPECT_EQ(RunNotifyd("--config " + config).first, 2) << "the delivery loop needs the spool";
    WriteFileBytes(config, "relay = smtp://127.0.0.1:9\nfrom = orvantis@example.org\n"
                           "allow = @example.org\nstore = host=" +
                               dir.Path() + " password=s3cret\n");
    const auto [status, output] = RunNotifyd("--config " + config);
    EXPECT_EQ(status, 2);
    EXPECT_NE(output.find("cannot reach the database 'host="), std::string::npos) << output;
    EXPECT_EQ(output.find("s3cret"), std::string::npos) << output;
}

struct MaskCase {
    const char* conninfo;
    const char* shown;
};

class PgConninfoTest : public ::testing::TestWithParam<MaskCase> {};

// The password never reaches a message, the log or the exit reason.
TEST_P(PgConninfoTest, UnreachableStoreExitsTwoWithoutThePassword) {
    const MaskCase& c = GetParam();
    EXPECT_EQ(PgConnection::Masked(c.conninfo), std::string("'") + c.shown + "'");
    NotifydConfig config;
    config.store = c.conninfo;
    PgAlertStore store(StoreSettings(config));
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* err = open_memstream(&text, &size);
    EXPECT_EQ(PrepareStore(store, stdout, err), 2);
    std::fclose(err);
    const std::string said(text, size);
    std::free(text);
    EXPECT_NE(said.find("cannot reach the database"), std::string::npos) << said;
    EXPECT_EQ(said.find("s3cret"), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(
    Secrets, PgConninfoTest,
    ::testing::Values(MaskCase{"postgresql://notifyd:s3cret@127.0.0.1:9/alerts?connect_timeout=2",
                               "postgresql://notifyd:***@127.0.0.1:9/alerts?connect_timeout=2"},
                      MaskCase{"host=127.0.0.1 port=9 password=s3cret connect_timeout=2",
                               "host=127.0.0.1 port=9 password=*** connect_timeout=2"},
                      MaskCase{"host=127.0.0.1 port=9 password = 'a s3cret' connect_timeout=2",
                               "host=127.0.0.1 port=9 password = *** connect_timeout=2"},
                      MaskCase{"postgres://127.0.0.1:9/alerts?password=s3cret&connect_timeout=2",
                               "postgres://127.0.0.1:9/alerts?password=***&connect_timeout=2"}));

} // namespace
