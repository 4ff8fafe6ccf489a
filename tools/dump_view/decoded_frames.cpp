#include "dump_view/decoded_frames.h"

#include <utility>

#include "common/can_text.h"

namespace taverlin::tools {

DecodedFrames::DecodedFrames(std::vector<dbc::Database> databases, bool signals_only)
    : databases_(std::move(databases)), signals_only_(signals_only) {}

bool DecodedFrames::Text(const BusFrame& frame, std::string& text) const {
    const dbc::Message* message = nullptr;
    for (const dbc::Database& database : databases_)
        if ((message = database.Find(Identifier(frame), IsExtended(frame))) != nullptr) break;
    if (message == nullptr) {
        if (signals_only_) return false;
        text = FormatFrame(frame);
        return true;
    }
    text = signals_only_ ? message->name : FormatFrame(frame) + " " + message->name;
    if (IsRemote(frame)) return true;
    dbc::Decode(*message, frame.data, frame.len, values_);
    for (const dbc::SignalValue& value : values_) {
        text += ' ';
        text += value.signal->name;
        if (!value.present) {
            text += "=?";
            continue;
        }
        text += '=';
        text += dbc::NumberText(value.physical);
        if (!value.signal->unit.empty()) text += ' ' + value.signal->unit;
        if (value.text != nullptr) text += " \"" + *value.text + '"';
    }
    return true;
}

bool LoadDatabases(const std::vector<std::string>& paths, std::vector<dbc::Database>& databases,
                   std::vector<std::string>& warnings, std::string& error) {
    databases.clear();
    for (const std::string& path : paths) {
        dbc::Database database;
        dbc::LoadError problem;
        if (!dbc::LoadDbcFile(path, database, problem)) {
            error = "DBC file " + problem.Text();
            return false;
        }
        for (const std::string& warning : database.warnings()) warnings.push_back(path + ": " + warning);
        databases.push_back(std::move(database));
    }
    return true;
}

}  // namespace taverlin::tools
