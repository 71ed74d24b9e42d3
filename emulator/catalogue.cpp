// Departments and their articles.
#include "emulator/fiscal_text.h"

namespace dax::emu {

uint8_t Register::Impl::SetDepartments(Call& c) {
  // Fields come in pairs of number and name, so six fields make three departments.
  if (c.Left() % 2 != 0) return kBadFormat;
  std::map<int, Department> next;
  bool duplicate = false;
  while (c.More()) {
    const int number = c.Byte();
    const std::string name = c.Text(10);
    // A repeated number is only noted here, so that a malformed field further on is reported in
    // preference to it.
    if (!next.emplace(number, Department{name, {}}).second) duplicate = true;
  }
  if (c.error()) return c.error();
  if (duplicate) return kCatalogueExists;
  if (next.size() > kMaxDepartments) return kNoRoomForArticle;
  // The request replaces the whole table. A department it leaves out must have no articles, and
  // one it keeps takes the new name with its old articles. Only next is changed until every check
  // has passed, so a refusal leaves the settings as they were.
  for (const auto& [number, dept] : settings.departments) {
    const auto kept = next.find(number);
    if (kept == next.end()) {
      if (!dept.articles.empty()) return kDepartmentHasArticles;
    } else {
      kept->second.articles = dept.articles;
    }
  }
  settings.departments = std::move(next);
  return kOk;
}

uint8_t Register::Impl::GetDepartments(Call& c) {
  for (const auto& [number, dept] : settings.departments) {
    c.PutByte(static_cast<uint8_t>(number));
    c.Put(dept.name);
  }
  return kOk;
}

uint8_t Register::Impl::SetArticles(Call& c) {
  const int number = c.Byte();
  // After the department number come triples of article number, flag and name. A number alone
  // leaves zero fields, which passes and empties the department, after which SetDepartments can
  // drop it.
  if (c.error() || c.Left() % 3 != 0) return c.error() != 0 ? c.error() : uint8_t{kBadFormat};
  std::map<int, Article> next;
  bool duplicate = false;
  while (c.More()) {
    const int art = c.Byte();
    Article a;
    a.flag = c.Byte();
    a.name = c.Text(10);
    if (!next.emplace(art, a).second) duplicate = true;
  }
  if (c.error()) return c.error();
  const auto dept = settings.departments.find(number);
  if (dept == settings.departments.end()) return kNoSuchCatalogueEntry;
  if (duplicate) return kCatalogueExists;
  if (next.size() > kMaxArticles) return kNoRoomForArticle;
  dept->second.articles = std::move(next);
  return kOk;
}

uint8_t Register::Impl::GetArticles(Call& c) {
  const int number = c.Byte();
  if (c.error()) return c.error();
  const auto dept = settings.departments.find(number);
  if (dept == settings.departments.end()) return kNoSuchCatalogueEntry;
  // The map yields articles in ascending number, in the same triples that SetArticles reads.
  for (const auto& [art, a] : dept->second.articles) {
    c.PutByte(static_cast<uint8_t>(art));
    c.PutByte(a.flag);
    c.Put(a.name);
  }
  return kOk;
}

}  // namespace dax::emu
