#include "store/labels/label_statistics.h"

#include <cmath>

namespace tavrel::store {

using platform::Database;
using platform::Row;

std::optional<double> DecisionLabelStat::agreement() const {
  if (confirmed + overruled == 0) return std::nullopt;
  return static_cast<double>(confirmed) / static_cast<double>(confirmed + overruled);
}

std::optional<double> DecisionAnswerShare::share(int64_t minDecided) const {
  if (decided() < minDecided || decided() == 0) return std::nullopt;
  return static_cast<double>(confirmed) / static_cast<double>(decided());
}

double DecisionCalibrationBin::accuracy() const {
  return count == 0 ? 0 : static_cast<double>(confirmed) / static_cast<double>(count);
}

std::optional<double> DecisionCalibration::ece(const std::vector<DecisionCalibrationBin>& bins) {
  int64_t total = 0;
  for (const auto& b : bins) total += b.count;
  if (total <= 0) return std::nullopt;
  double sum = 0;
  for (const auto& b : bins) {
    sum += (static_cast<double>(b.count) / static_cast<double>(total)) *
           std::fabs(b.accuracy() - b.meanConfidence);
  }
  return sum;
}

std::vector<DecisionLabelStat> decisionLabelStats(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    std::vector<DecisionLabelStat> out;
    for (const Row& row : db.fetchAll(
             "SELECT role, kind, served_by,\n"
             "  CASE WHEN confidence IS NULL THEN NULL\n"
             "       WHEN confidence >= 0.9 THEN 0.9 WHEN confidence >= 0.8 THEN 0.8\n"
             "       WHEN confidence >= 0.7 THEN 0.7 WHEN confidence >= 0.6 THEN 0.6\n"
             "       ELSE 0.0 END AS bucket,\n"
             "  COUNT(*) AS total, COUNT(judge_verdict) AS judged,\n"
             "  SUM(judge_verdict = 'confirmed') AS confirmed,\n"
             "  SUM(judge_verdict = 'overruled') AS overruled,\n"
             "  SUM(judge_verdict = 'cannot_tell') AS cannot_tell\n"
             "FROM decision_labels WHERE state = 'fresh'\n"
             "GROUP BY role, kind, served_by, bucket\n"
             "ORDER BY role, kind, served_by, bucket")) {
      out.push_back(DecisionLabelStat{row.getString("role"), row.getString("kind"),
                                      row.getString("served_by"),
                                      row.getOptionalDouble("bucket"),
                                      row.getOptionalInt64("total").value_or(0),
                                      row.getOptionalInt64("judged").value_or(0),
                                      row.getOptionalInt64("confirmed").value_or(0),
                                      row.getOptionalInt64("overruled").value_or(0),
                                      row.getOptionalInt64("cannot_tell").value_or(0)});
    }
    return out;
  });
}

std::map<std::string, DecisionAnswerShare> decisionAnswerShares(TavrelStore& store,
                                                                const std::string& role,
                                                                int64_t since) {
  return store.dbQueue().read([&](Database& db) {
    std::map<std::string, DecisionAnswerShare> out;
    for (const Row& row : db.fetchAll(
             "SELECT COALESCE(json_extract(answer_json, '$.choice'),\n"
             "  CASE WHEN json_extract(answer_json, '$.noul') >= 0.5 THEN 'true' ELSE 'false' END)\n"
             "  AS answer,\n"
             "  SUM(judge_verdict = 'confirmed') AS confirmed,\n"
             "  SUM(judge_verdict = 'overruled') AS overruled\n"
             "FROM decision_labels\n"
             "WHERE role = ? AND state = 'fresh' AND created_at >= ?\n"
             "AND judge_verdict IN ('confirmed', 'overruled')\n"
             "GROUP BY answer",
             {role, since})) {
      std::optional<std::string> answer = row.getOptionalString("answer");
      if (!answer) continue;
      out[*answer] = DecisionAnswerShare{*answer, row.getOptionalInt64("confirmed").value_or(0),
                                         row.getOptionalInt64("overruled").value_or(0)};
    }
    return out;
  });
}

std::vector<DecisionCalibrationBin> decisionCalibration(TavrelStore& store,
                                                        const std::string& role,
                                                        int64_t since) {
  return store.dbQueue().read([&](Database& db) {
    std::vector<DecisionCalibrationBin> out;
    for (const Row& row : db.fetchAll(
             "SELECT served_by,\n"
             "  MIN(0.9, CAST(CAST(confidence * 10 AS INTEGER) AS REAL) / 10.0) AS lower,\n"
             "  COUNT(*) AS n, AVG(confidence) AS mean_confidence,\n"
             "  SUM(judge_verdict = 'confirmed') AS confirmed\n"
             "FROM decision_labels\n"
             "WHERE role = ? AND state = 'fresh' AND created_at >= ? AND confidence IS NOT NULL\n"
             "AND judge_verdict IN ('confirmed', 'overruled')\n"
             "GROUP BY served_by, lower\n"
             "ORDER BY served_by, lower",
             {role, since})) {
      out.push_back(DecisionCalibrationBin{row.getString("served_by"),
                                           row.getOptionalDouble("lower").value_or(0),
                                           row.getOptionalInt64("n").value_or(0),
                                           row.getOptionalDouble("mean_confidence").value_or(0),
                                           row.getOptionalInt64("confirmed").value_or(0)});
    }
    return out;
  });
}

}  // namespace tavrel::store
