// The optional event log "vuro.log".
#pragma once

#include <string_view>

bool LogEnabled();
void EnableLog();
void LogOpen(std::string_view fileName);
void LogLine(std::string_view text);
void LogClose();
