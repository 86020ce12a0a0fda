<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>velmora::direzezoz::HomeScreen</name>
    <message>
        <source>Certificates</source>
        <translation>Сертификаты</translation>
    </message>
</context>
<context>
    <name>velmora::direzezoz::SettingsScreen</name>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Назад</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Версия</translation>
    </message>
</context>
<context>
    <name>DropZonePanel</name>
    <message>
        <source>Loading error</source>
        <translation>Ошибка загрузки</translation>
    </message>
    <message>
        <source>File must be in PDF format</source>
        <translation>Файл должен быть в формате PDF</translation>
    </message>
    <message>
        <source>Drop file here</source>
        <translation>Отпустите файл</translation>
    </message>
    <message>
        <source>Click to select or drag a file here</source>
        <translation>Кликните для выбора или перетащите файл сюда</translation>
    </message>
    <message>
        <source>Document is loading</source>
        <translation>Документ загружается</translation>
    </message>
    <message>
        <source>Click to select another file</source>
        <translation>Кликните для выбора другого файла</translation>
    </message>
    <message>
        <source>Signing document...</source>
        <translation>Подписываем документ...</translation>
    </message>
    <message>
        <source>Signing documents...</source>
        <translation>Подписание документов...</translation>
    </message>
    <message>
        <source>No valid certificate</source>
        <translation>Нет действительного сертификата</translation>
    </message>
    <message>
        <source>PDF documents</source>
        <translation>PDF-документы</translation>
    </message>
</context>
<context>
    <name>DocumentInfo</name>
    <message>
        <source>This signature does not verify</source>
        <translation>Эта подпись не проходит проверку</translation>
    </message>
    <message>
        <source>Load a document for signing in the field on the left</source>
        <translation>Загрузите документ для подписи в поле слева</translation>
    </message>
    <message>
        <source>Document signed:</source>
        <translation>Документ подписан:</translation>
    </message>
    <message>
        <source>Unknown signer</source>
        <translation>Неизвестный подписант</translation>
    </message>
</context>
<context>
    <name>velmora::direzezoz::SignedBadge</name>
    <message>
        <source>Signed </source>
        <translation>Подписано </translation>
    </message>
</context>
<context>
    <name>SignaturesPanel</name>
    <message>
        <source>Details</source>
        <translation>Подробнее</translation>
    </message>
    <message>
        <source>Time-stamping and revocation services reachable</source>
        <translation>Службы меток времени и проверки отзыва доступны</translation>
    </message>
    <message>
        <source>Time-stamping and revocation services unreachable: expect PAdES-B-LT</source>
        <translation>Службы меток времени и проверки отзыва недоступны: ожидается PAdES-B-LT</translation>
    </message>
    <message>
        <source>Time-stamping service unreachable: expect PAdES-B-LTV</source>
        <translation>Служба меток времени недоступна: ожидается PAdES-B-LTV</translation>
    </message>
    <message>
        <source>Revocation service unreachable: expect PAdES-B-LT</source>
        <translation>Служба проверки отзыва недоступна: ожидается PAdES-B-LT</translation>
    </message>
    <message>
        <source>Searching for tokens...</source>
        <translation>Поиск токенов...</translation>
    </message>
    <message>
        <source>New document</source>
        <translation>Новый документ</translation>
    </message>
    <message>
        <source>No available tokens found</source>
        <translation>Не обнаружено доступных токенов</translation>
    </message>
    <message>
        <source>Check again</source>
        <translation>Проверить ещё раз</translation>
    </message>
    <message>
        <source>How to connect a token?</source>
        <translation>Как подключить токен?</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Batch signing complete</source>
        <translation>Пакетное подписание завершено</translation>
    </message>
    <message>
        <source>not saved: signature level below LTV</source>
        <translation>не сохранено: уровень подписи ниже LTV</translation>
    </message>
    <message>
        <source>not saved: signing error</source>
        <translation>не сохранено: ошибка подписания</translation>
    </message>
</context>
<context>
    <name>CertificateCard</name>
    <message>
        <source>Sign</source>
        <translation>Подписать</translation>
    </message>
    <message>
        <source>Valid until </source>
        <translation>Действителен до </translation>
    </message>
    <message>
        <source>Token was disconnected. Reconnect the token and try again.</source>
        <translation>Токен был отключён. Подключите токен и попробуйте снова.</translation>
    </message>
    <message>
        <source>Signing error</source>
        <translation>Ошибка подписания</translation>
    </message>
    <message>
        <source>PIN is locked</source>
        <translation>PIN-код заблокирован</translation>
    </message>
    <message>
        <source>PIN attempts remaining: </source>
        <translation>Осталось попыток PIN: </translation>
    </message>
    <message>
        <source>Signature level reduced</source>
        <translation>Уровень подписи снижен</translation>
    </message>
    <message>
        <source>Achieved level: </source>
        <translation>Достигнутый уровень: </translation>
    </message>
    <message>
        <source>Reason:</source>
        <translation>Причина:</translation>
    </message>
    <message>
        <source>Validation data unavailable</source>
        <translation>Данные валидации недоступны</translation>
    </message>
    <message>
        <source>Timestamp server unavailable</source>
        <translation>Сервер меток времени недоступен</translation>
    </message>
    <message>
        <source>Failed to get certificate chain</source>
        <translation>Не удалось получить цепочку сертификатов</translation>
    </message>
    <message>
        <source>The signature is valid but may not contain all data for long-term verification.</source>
        <translation>Подпись действительна, но может не содержать все данные для долгосрочной проверки.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>Stamp</source>
        <translation>Печать</translation>
    </message>
    <message>
        <source>Signature</source>
        <translation>Подпись</translation>
    </message>
</context>
<context>
    <name>SigningService</name>
    <message>
        <source>File not loaded</source>
        <translation>Файл не загружен</translation>
    </message>
    <message>
        <source>PIN is locked</source>
        <translation>PIN-код заблокирован</translation>
    </message>
    <message>
        <source>Certificate expired</source>
        <translation>Сертификат просрочен</translation>
    </message>
    <message>
        <source>Certificate is not yet valid</source>
        <translation>Сертификат ещё не действителен</translation>
    </message>
    <message>
        <source>Timestamp server unavailable</source>
        <translation>Сервер времени недоступен</translation>
    </message>
    <message>
        <source>PDF processing error</source>
        <translation>Ошибка обработки PDF</translation>
    </message>
    <message>
        <source>Failed to get certificate chain</source>
        <translation>Не удалось получить цепочку сертификатов</translation>
    </message>
    <message>
        <source>Signing error</source>
        <translation>Ошибка подписания</translation>
    </message>
    <message>
        <source>Initialization error: </source>
        <translation>Ошибка инициализации: </translation>
    </message>
    <message>
        <source>Token search error: </source>
        <translation>Ошибка поиска токенов: </translation>
    </message>
    <message>
        <source>Certificate loading error: </source>
        <translation>Ошибка загрузки сертификатов: </translation>
    </message>
    <message>
        <source>Error: </source>
        <translation>Ошибка: </translation>
    </message>
    <message>
        <source>PDF processing error: </source>
        <translation>Ошибка обработки PDF: </translation>
    </message>
    <message>
        <source>PIN attempts remaining: </source>
        <translation>Осталось попыток PIN: </translation>
    </message>
    <message>
        <source>Signing blocked</source>
        <translation>Подписание заблокировано</translation>
    </message>
    <message>
        <source>Save signed PDF</source>
        <translation>Сохранить подписанный PDF</translation>
    </message>
</context>
<context>
    <name>SuccessSnackbar</name>
    <message>
        <source>Document signed!</source>
        <translation>Документ подписан!</translation>
    </message>
    <message>
        <source>It was automatically saved</source>
        <translation>Он был автоматически сохранён</translation>
    </message>
    <message>
        <source>It was saved</source>
        <translation>Он был сохранён</translation>
    </message>
</context>
<context>
    <name>BatchService</name>
    <message>
        <source>Select certificate</source>
        <translation>Выберите сертификат</translation>
    </message>
</context>
<context>
    <name>velmora::direzezoz::BatchDetailsDialog</name>
    <message>
        <source>not signed: the batch stopped before this file</source>
        <translation>не подписан: пакет остановлен до этого файла</translation>
    </message>
    <message>
        <source>saved as %1</source>
        <translation>сохранён как %1</translation>
    </message>
    <message>
        <source>not saved: only %1 was reached (%2)</source>
        <translation>не сохранён: достигнут только уровень %1 (%2)</translation>
    </message>
    <message>
        <source>not signed: %1</source>
        <translation>не подписан: %1</translation>
    </message>
    <message>
        <source>not signed, the batch stopped: %1</source>
        <translation>не подписан, пакет остановлен: %1</translation>
    </message>
    <message>
        <source>Batch signing details</source>
        <translation>Подробности пакетного подписания</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Копировать</translation>
    </message>
    <message>
        <source>Save as text…</source>
        <translation>Сохранить как текст…</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>batch signing report</source>
        <translation>отчёт о пакетном подписании</translation>
    </message>
    <message>
        <source>Text files (*.txt)</source>
        <translation>Текстовые файлы (*.txt)</translation>
    </message>
    <message>
        <source>The list could not be saved: %1</source>
        <translation>Не удалось сохранить список: %1</translation>
    </message>
</context>
<context>
    <name>velmora::direzezoz::PinDialog</name>
    <message>
        <source>Token PIN</source>
        <translation>PIN-код токена</translation>
    </message>
    <message>
        <source>Enter the PIN of %1</source>
        <translation>Введите PIN-код для %1</translation>
    </message>
    <message>
        <source>The PIN was wrong. Try again.</source>
        <translation>Неверный PIN-код. Попробуйте ещё раз.</translation>
    </message>
    <message>
        <source>Attempts left: %1</source>
        <translation>Осталось попыток: %1</translation>
    </message>
    <message>
        <source>Sign</source>
        <translation>Подписать</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Enter the PIN of %1 on the reader's PIN pad.</source>
        <translation>Введите PIN-код для %1 на клавиатуре считывателя.</translation>
    </message>
</context>
<context>
    <name>PdfViewer</name>
    <message>
        <source>This document cannot be shown: %1.</source>
        <translation>Этот документ невозможно показать: %1.</translation>
    </message>
    <message>
        <source>Page %1 could not be displayed.</source>
        <translation>Страницу %1 не удалось отобразить.</translation>
    </message>
    <message>
        <source>not a PDF the viewer can read</source>
        <translation>это не PDF, который может прочитать просмотрщик</translation>
    </message>
    <message>
        <source>the document needs a password to be shown</source>
        <translation>для показа документа нужен пароль</translation>
    </message>
    <message>
        <source>the document has no pages the viewer can find</source>
        <translation>в документе нет страниц, которые может найти просмотрщик</translation>
    </message>
</context>
<context>
    <name>DocumentView</name>
    <message>
        <source>Zoom out (Ctrl+Minus)</source>
        <translation>Уменьшить (Ctrl+минус)</translation>
    </message>
    <message>
        <source>Zoom in (Ctrl+Plus)</source>
        <translation>Увеличить (Ctrl+плюс)</translation>
    </message>
    <message>
        <source>Fit width</source>
        <translation>По ширине</translation>
    </message>
    <message>
        <source>Fit the page width to the window (Ctrl+0)</source>
        <translation>Подогнать ширину страницы под окно (Ctrl+0)</translation>
    </message>
    <message>
        <source>Page %1 of %2</source>
        <translation>Страница %1 из %2</translation>
    </message>
</context>
</TS>
