#pragma once
// Display texts derived from the fields of tree nodes: colour and grey depth,
// user type and state, firmware, link parameter and decoder of a device.

#include "base/json.h"
#include <QString>

namespace sd {

class TLanguage;

// Device link kinds as far as the texts care.
enum class TTreeMode { server = 0, relay = 1, lan = 2, serial = 3 };

QString show_type_color(const TLanguage& lang, int64_t color);
QString show_gray(const TLanguage& lang, int64_t gray);
QString show_color_gray(const TLanguage& lang, int64_t color, int64_t gray);
QString show_type_user(const TLanguage& lang, int64_t type_user);
QString show_state_user(const TLanguage& lang, int64_t state);
// "model_ver", or the one of the two that is present.
std::string show_dev_ver(const std::string& model, const std::string& ver);
QString show_param(const TLanguage& lang, TTreeMode mode, const std::string& param);
QString show_decode(const TLanguage& lang, const std::string& expend);

// Rewrites every display text of one device node from its fields.
void update_language_data_dev_item(const TLanguage& lang, TTreeMode mode, json& dev);
// Width and height (and, with "polar_data", colour and grey) from a screen
// parameter document; anything else leaves the node as it is.
void update_dev_wh(const TLanguage& lang, json& dev, const json& data);

}  // namespace sd
