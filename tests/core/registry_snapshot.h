// Keeps chosen values of the product key and whole subkeys as they were
// before a test, and puts them back after it: the test prefix is shared.
#pragma once

#include <tessel.h>
#include <shlwapi.h>

#include <string>
#include <vector>

class RegistrySnapshot {
public:
    RegistrySnapshot(std::vector<std::string> values, std::vector<std::string> subkeys)
        : subkeys_(std::move(subkeys)) {
        HKEY k = Path2Key(NULL, REGROOT_PRODUCT_CU);
        for (const std::string& n : values) {
            Value v;
            v.name = n;
            v.data.resize(65536);
            DWORD size = (DWORD)v.data.size();
            v.present = RegQueryValueExA(k, n.c_str(), NULL, &v.type, v.data.data(), &size) == ERROR_SUCCESS;
            v.data.resize(v.present ? size : 0);
            values_.push_back(v);
            RegDeleteValueA(k, n.c_str());
        }
        RegCloseKey(k);
        for (const std::string& s : subkeys_) SHDeleteKeyA(HKEY_CURRENT_USER, Full(s).c_str());
    }
    ~RegistrySnapshot() {
        HKEY k = Path2Key(NULL, REGROOT_PRODUCT_CU);
        for (const Value& v : values_) {
            if (v.present) RegSetValueExA(k, v.name.c_str(), 0, v.type, v.data.data(), (DWORD)v.data.size());
            else RegDeleteValueA(k, v.name.c_str());
        }
        RegCloseKey(k);
        for (const std::string& s : subkeys_) SHDeleteKeyA(HKEY_CURRENT_USER, Full(s).c_str());
    }
    static std::string Full(const std::string& sub) { return "Software\\Orvane\\Vantry\\" + sub; }

private:
    struct Value {
        std::string name;
        bool present;
        DWORD type;
        std::vector<BYTE> data;
    };
    std::vector<Value> values_;
    std::vector<std::string> subkeys_;
};
