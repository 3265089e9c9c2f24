// SPDX-License-Identifier: MIT
#include "PgConnection.h"

#include <regex>

namespace {

// libpq's own messages end with a line break, sometimes several lines.
std::string OneLine(const char* message) {
    std::string line = message != nullptr ? message : "";
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) {
        line.pop_back();
    }
    for (char& ch : line) {
        if (ch == '\n' || ch == '\t') {
            ch = ' ';
        }
    }
    return line;
}

// Whether a failure means the connection is gone, though libpq may still call it open: no
// answer at all, an error of the client's own (no SQLSTATE), a connection exception (class
// 08) or the server shutting down (57P01 to 57P03).
bool ConnectionLost(const PGresult* result) {
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const std::string_view code = state != nullptr ? state : "";
    return code.empty() || code.starts_with("08") || code.starts_with("57P0");
}

} // namespace

PgConnection::~PgConnection() {
    if (m_conn != nullptr) {
        PQfinish(m_conn);
    }
}

bool PgConnection::Open(const std::string& conninfo, int statementTimeoutMs, std::string& error) {
    if (m_conn != nullptr) {
        PQfinish(m_conn);
    }
    // A host that never answers must not hold the start for ever; a connect_timeout of the
    // operator's own comes later and wins.
    const char* keywords[] = {"connect_timeout", "dbname", nullptr};
    const char* values[] = {"10", conninfo.c_str(), nullptr};
    m_conn = PQconnectdbParams(keywords, values, 1);
    if (m_conn == nullptr || PQstatus(m_conn) != CONNECTION_OK) {
        error = "cannot reach the database " + Masked(conninfo) + ": " +
                (m_conn != nullptr ? OneLine(PQerrorMessage(m_conn)) : "out of memory");
        return false;
    }
    // The server's notices ("already exists, skipping") are no news for the log.
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
    m_timeoutMs = statementTimeoutMs;
    return SetTimeout(error);
}

bool PgConnection::SetTimeout(std::string& error) {
    // The time-out is given as a parameter like every other value.
    return Run("SELECT set_config('statement_timeout', $1, false)", {std::to_string(m_timeoutMs)},
               error);
}

bool PgConnection::Connected() const {
    return m_conn != nullptr && PQstatus(m_conn) == CONNECTION_OK;
}

PgConnection::Result PgConnection::Exec(std::string_view sql, const std::vector<Param>& params,
                                        std::string& error) {
    if (m_conn == nullptr) {
        error = "not connected";
        return nullptr;
    }
    if (m_lost || PQstatus(m_conn) == CONNECTION_BAD) {
        PQreset(m_conn);
        m_lost = PQstatus(m_conn) != CONNECTION_OK;
        if (m_lost || !SetTimeout(error)) {
            error = "the database is out of reach: " + OneLine(PQerrorMessage(m_conn));
            return nullptr;
        }
    }
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const Param& param : params) {
        values.push_back(param ? param->c_str() : nullptr);
    }
    const std::string text(sql);
    Result result(PQexecParams(m_conn, text.c_str(), static_cast<int>(values.size()), nullptr,
                               values.data(), nullptr, nullptr, 0));
    const ExecStatusType status =
        result != nullptr ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        error = OneLine(PQerrorMessage(m_conn));
        m_lost = m_lost || ConnectionLost(result.get());
        return nullptr;
    }
    return result;
}

void PgConnection::Rollback() {
    if (m_conn != nullptr && PQtransactionStatus(m_conn) != PQTRANS_IDLE) {
        std::string ignored;
        Run("ROLLBACK", {}, ignored);
    }
}

std::string PgConnection::Text(const PGresult* result, int row, int column) {
    if (PQgetisnull(result, row, column) != 0) {
        return {};
    }
    return std::string(PQgetvalue(result, row, column),
                       static_cast<std::size_t>(PQgetlength(result, row, column)));
}

std::string PgConnection::Masked(std::string_view conninfo) {
    const std::string text(conninfo);
    // scheme://user:secret@host/db, and password=secret or password='se cret'.
    static const std::regex uriPassword(R"(^([a-z][a-z0-9+.-]*://[^:@/?#]*):[^@/?#]*@)",
                                        std::regex::icase);
    static const std::regex keyPassword(R"((password\s*=\s*)('([^'\\]|\\.)*'|[^\s&]*))",
                                        std::regex::icase);
    std::string masked = std::regex_replace(text, uriPassword, "$1:***@");
    masked = std::regex_replace(masked, keyPassword, "$1***");
    return "'" + masked + "'";
}

bool PgConnection::IsConninfo(std::string_view text) {
    const std::string value(text);
    if (value.empty() || value.size() > 4096) {
        return false;
    }
    for (const char ch : value) {
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) {
            return false;
        }
    }
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(value.c_str(), &message);
    PQfreemem(message);
    if (options == nullptr) {
        return false;
    }
    PQconninfoFree(options);
    return value.starts_with("postgresql://") || value.starts_with("postgres://") ||
           value.find('=') != std::string::npos;
}
