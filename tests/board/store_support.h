// Tables as earlier releases left them, and a long table built once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace boardtest {

// The tables exactly as the release before the schema's version created
// them (no version in the database), for SQLite and PostgreSQL.
extern const char* const kReleaseOneSqlite;
extern const char* const kReleaseOnePostgres;

// The tables as the last release (schema version 3: players, no pictures)
// left them, with its version, ready for rows.
std::string ReleaseThreeSchema(bool sqlite);

// SQL straight to the database, outside the store; fails the test on error.
void ExecSql(const std::string& where, bool sqlite, const std::string& sql);
// One value of a query, as text ("" for none).
std::string QuerySql(const std::string& where, bool sqlite, const std::string& sql);

// An SQLite table of a million entries (a hundred to a replay, ids 1..N
// in order), made once per build folder and kept there under a name that
// carries the schema's version; tests only read it.
constexpr int64_t kMillion = 1000000;
std::filesystem::path MillionEntryTable();
// The score of entry `id` in it: 5,000 different scores, ties everywhere.
int32_t MillionScore(int64_t id);

}  // namespace boardtest
