/*
 * Turns one ReportRecord into a line of JSON. Fields that belong to each record are set in every
 * case, with null where the value is unknown, while mode, error and address appear only when their
 * flags are set. A reader must therefore tell a null field from an absent one.
 */
#include "report_record.h"

#include "host_facts.h"
#include "json_values.h"
#include "z512/firmware/firmware_text.h"

std::string report_line(const ReportRecord& record) {
  JsonValue line = {{"type", "report"},
                    {"schema", 1},
                    {"time", host_utc_time_text(record.started)},
                    {"duration_ms", record.duration_ms},
                    {"computer", json_text(record.computer)},
                    {"program", json_text(record.program)},
                    {"command", json_text(record.command)},
                    {"module", json_text(record.module)},
                    {"device", record.bootrom_known ? json_text(record.device) : JsonValue()},
                    {"bootrom",
                     record.bootrom_known ? JsonValue(fw_version_text(record.bootrom_version)) : JsonValue()},
                    {"before", json_firmware(record.before, true)},
                    {"after", json_firmware(record.after, true)},
                    {"file", record.file.empty() ? JsonValue() : json_text(record.file)},
                    {"file_sha256", record.file_sha256.empty() ? JsonValue() : JsonValue(record.file_sha256)}};
  if (record.has_mode) line["mode"] = record.mode;
  // Any negative value gives null; of the others, only 1 gives true.
  line["verified"] = record.verified < 0 ? JsonValue() : JsonValue(record.verified == 1);
  line["outcome"] = record.outcome;
  line["message"] = json_text(record.message);
  if (record.has_error) {
    // A failure without a status code still gets an error field, holding null, which sets it apart
    // from a record without an error.
    line["error"] = record.error_text != nullptr ? json_error(record.error_code, record.error_text) : JsonValue();
  }
  if (record.has_address) line["address"] = record.address;
  return json_line(line);
}
