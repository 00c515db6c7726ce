// The proxy core's files: fetched once from the file server into the working directory, and
// copied into the .kvn home folder at every start.
#pragma once

#include "op_result.h"
#include "settings.h"

#include <asio/awaitable.hpp>

#include <string>
#include <string_view>
#include <utility>

namespace korvane::proxy {

// Where the core files are fetched from. The certificate file replaces the system's store of
// trusted certificates (never verification itself); empty means the system's store.
struct FileServer {
  std::string host{settings::FILE_HOST};
  std::string ca_file;
};

// The start-up task: downloads while ./1.lock is absent, then the two copies. Only prints.
asio::awaitable<void> prepare_core_files(FileServer server = {});

using DownloadResults = std::pair<OpResult<>, OpResult<>>;

// Runs both downloads side by side; one failing does not stop the other.
asio::awaitable<DownloadResults> join_core_downloads(asio::awaitable<OpResult<>> first,
                                                     asio::awaitable<OpResult<>> second);

// Fetches ./file_name from the file server when it is absent, without holding a thread while it
// waits for the network. The body goes to a temporary file of a fresh name that takes the file's
// name only once it is complete, so a broken transfer leaves no file behind.
asio::awaitable<OpResult<>> download_core_file(std::string file_name, FileServer server = {});

// Copies ./source into the .kvn home folder, named after the last component of destination.
OpResult<> copy_file(std::string_view source, std::string_view destination);

}  // namespace korvane::proxy
