#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/ProfileValue.h"

namespace kelm {
namespace {

// QSettings reads '/' and '\' in a key as group separators; escaping them
// (and '%', the escape itself) keeps every section and value name one name.
QString KeyPart(const std::string& name) {
  std::string escaped;
  for (char c : name) {
    switch (c) {
      case '%': escaped += "%25"; break;
      case '/': escaped += "%2F"; break;
      case '\\': escaped += "%5C"; break;
      default: escaped += c;
    }
  }
  return QString::fromStdString(escaped);
}

QString Key(const std::string& section, const std::string& entry) {
  return KeyPart(section) + QLatin1Char('/') + KeyPart(entry);
}

// Text that is not UTF-8 (a path in a legacy encoding) is kept as bytes, so
// that it reads back exactly as it was written.
QVariant StoredForm(const std::string& value) {
  const QByteArray bytes = QByteArray::fromStdString(value);
  const QString text = QString::fromUtf8(bytes);
  return text.toUtf8() == bytes ? QVariant(text) : QVariant(bytes);
}

std::string TextOf(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::QByteArray: return value.toByteArray().toStdString();
    // A hand-edited value with commas reads as a list.
    case QMetaType::QStringList: return value.toStringList().join(QLatin1Char(',')).toStdString();
    default: return value.toString().toStdString();
  }
}

std::string DefaultFile(const std::string& program) {
  return ConfigHome() + "/KELM/" + program + ".ini";
}

}  // namespace

struct IniFileProfile::Impl {
  explicit Impl(const std::string& file)
      : settings(QString::fromStdString(file), QSettings::IniFormat) {}

  // Written through at once, so that a crash loses no setting.
  bool Store(const QString& key, const QVariant& value) {
    settings.setValue(key, value);
    settings.sync();
    return settings.status() == QSettings::NoError;
  }

  QSettings settings;
};

IniFileProfile::IniFileProfile(const std::string& program, const std::string& file)
    : file_(file.empty() ? DefaultFile(program) : file) {
  const std::size_t slash = file_.rfind('/');
  if (slash != std::string::npos && slash > 0) MakeDirectories(file_.substr(0, slash), 0700);
  impl_ = std::make_unique<Impl>(file_);
}

IniFileProfile::~IniFileProfile() = default;

std::string IniFileProfile::GetProfileString(const std::string& section, const std::string& entry,
                                             const std::string& defaultValue) {
  const QVariant value = impl_->settings.value(Key(section, entry));
  return value.isValid() ? TextOf(value) : defaultValue;
}

int IniFileProfile::GetProfileInt(const std::string& section, const std::string& entry,
                                  int defaultValue) {
  const QVariant value = impl_->settings.value(Key(section, entry));
  return value.isValid() ? ProfileIntOr(TextOf(value), defaultValue) : defaultValue;
}

bool IniFileProfile::WriteProfileString(const std::string& section, const std::string& entry,
                                        const std::string& value) {
  return impl_->Store(Key(section, entry), StoredForm(value));
}

bool IniFileProfile::WriteProfileInt(const std::string& section, const std::string& entry,
                                     int value) {
  return impl_->Store(Key(section, entry), value);
}

}  // namespace kelm
