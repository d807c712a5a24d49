// SPDX-License-Identifier: MIT
// One SANE device ready to scan for a front end: opened, its options set
// as the operator asked, described in the library's terms, with its page
// source.
#ifndef KORVAL_SANE_SOURCE_SANE_SCANNER_H_
#define KORVAL_SANE_SOURCE_SANE_SCANNER_H_

#include <memory>
#include <string>

#include "sane_source/sane_device.h"
#include "sane_source/sane_options.h"
#include "sane_source/sane_page_source.h"

namespace korval::sane_source {

// The most pages a feeder job takes from a real feeder; it ends earlier
// when the feeder is empty.
constexpr std::uint32_t kFeederJobPages = 100;

class SaneScanner {
 public:
  // Opens `name`, applies `option_list` ("NAME=VALUE,...") and reads what
  // the device offers. False with `*error` set.
  bool Open(const std::string& name, const std::string& option_list, std::string* error) {
    if (!device_.Open(name, error)) return false;
    if (!SetOptionList(device_.handle(), option_list, error) ||
        !DescribeDevice(device_.handle(), device_.title(), &offer_, error)) {
      device_.Close();
      return false;
    }
    source_ = std::make_unique<SanePageSource>(&device_, &offer_);
    return true;
  }
  const DeviceOffer& offer() const { return offer_; }
  SanePageSource* source() { return source_.get(); }

 private:
  SaneDevice device_;
  DeviceOffer offer_;
  std::unique_ptr<SanePageSource> source_;
};

}  // namespace korval::sane_source

#endif  // KORVAL_SANE_SOURCE_SANE_SCANNER_H_
