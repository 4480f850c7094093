// Connecting to PostgreSQL and judging the connection's health. Its states
// are drawn in Connection.h.
#include "data/postgres/Connection.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <random>

#include "automation/values/Unicode.h"
#include "data/DataError.h"

namespace data::internal {

namespace postgres {
namespace {

// "data_" and 64 random bits: prepared statement names of this connection,
// which no other client of a shared server connection uses. Drawn from the
// system for each connection: a generator's state would be shared by forks.
std::string UniqueStatementPrefix() {
  std::random_device source;
  uint64_t bits = (uint64_t{source()} << 32) ^ source();
  static const char kHex[] = "0123456789abcdef";
  std::string prefix = "data_";
  for (int i = 0; i < 16; ++i, bits >>= 4) prefix += kHex[bits & 15];
  return prefix + "_";
}

}  // namespace

PostgresConnection::PostgresConnection(const DataSource& source)
    : statement_prefix_(UniqueStatementPrefix()) {
  std::vector<const char*> keys, values;
  // A stuck client must not hold its locks for ever: waiters give up after
  // lock_timeout, and the server ends a session idle inside a transaction.
  std::pair<std::string, std::string> timeouts[] = {{"lock_timeout", "10s"},
                                                    {"idle_in_transaction_session_timeout", "60s"}};
  for (const auto& [k, v] : source.pg_params) {
    bool timeout = false;
    for (auto& [name, value] : timeouts) {
      if (k != name) continue;
      timeout = true;
      value = v;
    }
    if (timeout) continue;  // not a libpq keyword
    keys.push_back(k.c_str());
    values.push_back(v.c_str());
  }
  for (const auto& [name, value] : timeouts) {
    // A number with an optional unit, as the server reads it; nothing that
    // could end the statement it is written into.
    const bool plain = !value.empty() && value.size() < 16 &&
                       std::isdigit(static_cast<unsigned char>(value[0])) &&
                       value.find_first_not_of("0123456789.minsh d") == std::string::npos;
    if (!plain)
      Raise(kBadDataSource, u"The " + automation::FromUtf8(name) +
                                u" of a PostgreSQL data source must be a time such as 10s, "
                                u"500ms or 0 (no limit)");
    transaction_timeouts_ += "SET LOCAL " + name + " = '" + value + "';";
  }
  keys.push_back("client_encoding");
  values.push_back("UTF8");
  keys.push_back(nullptr);
  values.push_back(nullptr);
  conn_ = PQconnectdbParams(keys.data(), values.data(), 1);
  if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK)
    RefuseConnection(conn_ ? PQerrorMessage(conn_) : "out of memory");
  // Server notices are not errors; they must not reach standard error.
  PQsetNoticeProcessor(
      conn_, [](void*, const char*) {}, nullptr);
  // Text literals are made safe by doubling their apostrophes, which holds
  // only while a backslash is an ordinary character in them; a server, role
  // or data source text may have turned that off.
  // A session reset returns the setting to the session default, so it is
  // set again after every reset too.
  const char* conforming = PQparameterStatus(conn_, "standard_conforming_strings");
  if (!conforming || std::string_view(conforming) != "on") {
    conforming_by_set_ = true;
    PGresult* set = PQexec(conn_, kConformingStrings);
    const bool done = PQresultStatus(set) == PGRES_COMMAND_OK;
    PQclear(set);
    if (!done) RefuseConnection(PQerrorMessage(conn_));
  }
}

PostgresConnection::~PostgresConnection() { PQfinish(conn_); }

// The socket is shared with the process that opened the session: PQfinish
// would send it the session's Terminate message. With /dev/null put in the
// socket's place, the farewell goes nowhere and only this process's
// descriptor is closed; the parent's session carries on.
void PostgresConnection::Abandon() {
  if (!conn_) return;
  const int socket = PQsocket(conn_);
  const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (socket >= 0 && nowhere >= 0 && dup3(nowhere, socket, O_CLOEXEC) == socket) {
    PQfinish(conn_);
  }  // else the session is left unfreed rather than ended for the parent
  if (nowhere >= 0) close(nowhere);
  conn_ = nullptr;
  broken_ = true;
}

bool PostgresConnection::TransactionOpen() const {
  PGTransactionStatusType status = PQtransactionStatus(conn_);
  return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
}

bool PostgresConnection::Usable(bool probe) {
  if (broken_ || PQstatus(conn_) != CONNECTION_OK || PQtransactionStatus(conn_) != PQTRANS_IDLE)
    return false;
  if (!probe) return true;
  // An idle connection has nothing to say unless the server is closing it
  // (a terminated backend sends its farewell and hangs up): drop it.
  pollfd p{PQsocket(conn_), POLLIN, 0};
  if (poll(&p, 1, 0) != 0) {
    broken_ = true;
    return false;
  }
  return true;
}
void PostgresConnection::RefuseConnection(std::string message) {
  PQfinish(conn_);
  conn_ = nullptr;
  Raise(kCannotConnect, u"Cannot connect to PostgreSQL: " + Clean(std::move(message)));
}

std::u16string PostgresConnection::Clean(std::string message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return automation::FromUtf8(message);
}

}  // namespace postgres

std::unique_ptr<PhysicalConnection> OpenPostgres(const DataSource& source) {
  return std::make_unique<postgres::PostgresConnection>(source);
}

}  // namespace data::internal
