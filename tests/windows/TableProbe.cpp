// The program's table reader as a Windows program that a Linux-side test drives
// (kernel-table-test.py): for every line on its input it reads the interface and
// address tables, as the window does once a second, and prints them as one line
// of JSON, with each interface's texts as its record makes them for the window.
// The process lives across reads, so the layer's counter continuation does too.
//
//   {"interfaces": [{"index": 3, "in": 1042, "out": 0, "mac": "02-00-00-00-0A-01",
//                    "description": "va", "address": " 10.  9.  0.  1"}, ...],
//    "addresses": [{"index": 3, "address": 17369354}, ...]}

#include "IPHelper.h"
#include "TrafficUnit.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace {

std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

} // namespace

int main() {
    std::string request;
    while (std::getline(std::cin, request)) {
        TMIBIfArray interfaces;
        ReadInterfaceTable(interfaces);
        TMibIPAddrArray addresses;
        ReadAddressTable(addresses);

        std::string line = "{\"interfaces\": [";
        for (std::size_t i = 0; i < interfaces.size(); ++i) {
            const MIB_IFROW& row = interfaces[i];
            const TTraffic record(row, addresses, {});
            line += i == 0 ? "{" : ", {";
            line += "\"index\": " + std::to_string(row.dwIndex);
            line += ", \"in\": " + std::to_string(row.dwInOctets);
            line += ", \"out\": " + std::to_string(row.dwOutOctets);
            line += ", \"mac\": " + Quoted(record.MacText);
            line += ", \"description\": " + Quoted(record.Description);
            line += ", \"address\": " + Quoted(record.AddressText) + "}";
        }
        line += "], \"addresses\": [";
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            line += i == 0 ? "{" : ", {";
            line += "\"index\": " + std::to_string(addresses[i].dwIndex);
            line += ", \"address\": " + std::to_string(addresses[i].dwAddr) + "}";
        }
        line += "]}\n";
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
    }
    return 0;
}
