// QtOptions: the Qt programs' shared command-line reading.
#include "QtOptions.h"

namespace vigil::saver {

// Prepares a caller's parser before parsing and rewords its error text afterwards; neither
// function keeps any state.
void add_common_options(QCommandLineParser& parser, const CommonQtOptions& common) {
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.addOptions({common.help, common.version});
}

QString usage_error_text(const QCommandLineParser& parser) {
  QString text = parser.errorText();
  if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  // The check keeps an empty error text from being indexed.
  if (!text.isEmpty()) text[0] = text[0].toLower();
  return text;
}

}  // namespace vigil::saver
