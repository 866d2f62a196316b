// Fetching the collection JSON that the descriptor names.
#pragma once

#include <boost/asio/io_context.hpp>
#include <string>

#include "http/service_settings.h"

// Fetches jsonUrl into <folder>/0.json. Returns false, after one line on standard error that
// says why, when it could not be fetched whole with a successful answer; nothing is stored then.
bool downloadCollectionJson(boost::asio::io_context& io, const ServiceSettings& settings,
                            const std::string& jsonUrl, const std::string& folder);
