// The service's GetCollectionData call, whose answer is stored as the collection descriptor.
#pragma once

#include <boost/asio/io_context.hpp>
#include <string>

#include "http/service_settings.h"

// The SOAP 1.2 request text: header (five lines) and body (nine lines).
std::string collectionDataBody(const ServiceSettings& settings, const std::string& identifier);
std::string collectionDataHeader(const ServiceSettings& settings, std::size_t bodyLength);

// Posts the call to the service and stores the answer's body as <identifier>/soap.xml. Returns
// false, after one line on standard error that says why, when the call failed or its answer is
// not a success; nothing is stored then, so the next run asks again.
bool requestCollectionData(boost::asio::io_context& io, const ServiceSettings& settings,
                           const std::string& identifier);
