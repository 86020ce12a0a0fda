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
        <source>Check signatures offline</source>
        <translation>Проверять подписи без сети</translation>
    </message>
    <message>
        <source>Nothing is fetched from the network: a signature is judged by what its document holds alone. Applies to documents opened from now on.</source>
        <translation>Из сети ничего не загружается: подпись проверяется только по тому, что содержит документ. Действует для документов, открытых после изменения.</translation>
    </message>
    <message>
        <source>Set by the environment (VELMORA_VALIDATE_OFFLINE) for this session.</source>
        <translation>Задано окружением (VELMORA_VALIDATE_OFFLINE) на этот сеанс.</translation>
    </message>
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
    <message>
        <source>Language</source>
        <translation>Язык</translation>
    </message>
    <message>
        <source>System language</source>
        <translation>Язык системы</translation>
    </message>
    <message>
        <source>Theme</source>
        <translation>Тема</translation>
    </message>
    <message>
        <source>System theme</source>
        <translation>Системная тема</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>Светлая</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>Тёмная</translation>
    </message>
</context>
<context>
    <name>DropZonePanel</name>
    <message>
        <source>Adding long-term proof...</source>
        <translation>Добавляется долгосрочное доказательство...</translation>
    </message>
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
    <message>
        <source>Open a PDF document</source>
        <translation>Открыть PDF-документ</translation>
    </message>
</context>
<context>
    <name>DocumentInfo</name>
    <message>
        <source>The last timestamp's certificate expires on %1: renew it before then.</source>
        <translation>Сертификат последней метки времени истекает %1: обновите её до этой даты.</translation>
    </message>
    <message>
        <source>The last timestamp's certificate expired on %1: its long-term proof can no longer be renewed.</source>
        <translation>Сертификат последней метки времени истёк %1: долгосрочное доказательство больше нельзя обновить.</translation>
    </message>
    <message>
        <source>Adding long-term proof…</source>
        <translation>Добавляется долгосрочное доказательство…</translation>
    </message>
    <message>
        <source>Add long-term proof</source>
        <translation>Добавить долгосрочное доказательство</translation>
    </message>
    <message>
        <source>Renew timestamp</source>
        <translation>Обновить метку времени</translation>
    </message>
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
        <source>Long-term proof added</source>
        <translation>Долгосрочное доказательство добавлено</translation>
    </message>
    <message>
        <source>saved below PAdES-B-LTA: a trust service could not be reached</source>
        <translation>сохранено ниже PAdES-B-LTA: служба доверия была недоступна</translation>
    </message>
    <message>
        <source>not saved: nothing could be raised</source>
        <translation>не сохранено: повысить уровень не удалось</translation>
    </message>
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
        <source>not signed: the batch was stopped</source>
        <translation>не подписано: пакет остановлен</translation>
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
        <source>The document is certified with no changes allowed: a new signature would break its certification. Ask its author for a copy that allows signing.</source>
        <translation>Документ сертифицирован без права изменений: новая подпись нарушила бы его сертификацию. Попросите автора прислать копию, которую можно подписать.</translation>
    </message>
    <message>
        <source>Part of this document cannot be read completely, and signing would change it. Save the document again from the program that made it and sign that copy.</source>
        <translation>Часть этого документа не читается полностью, а подписание изменило бы её. Сохраните документ заново в программе, в которой он был создан, и подпишите эту копию.</translation>
    </message>
    <message>
        <source>The signed copy did not pass its final check, so nothing was saved and the document is unchanged. Save the document again from the program that made it (or print it to PDF) and sign that copy.</source>
        <translation>Подписанная копия не прошла итоговую проверку, поэтому ничего не сохранено и документ не изменён. Сохраните документ заново в программе, в которой он был создан (или напечатайте его в PDF), и подпишите эту копию.</translation>
    </message>
    <message>
        <source>The document has no pages: there is nowhere to put a signature.</source>
        <translation>В документе нет страниц: подпись негде разместить.</translation>
    </message>
    <message>
        <source>PIN entry cancelled</source>
        <translation>Ввод PIN-кода отменён</translation>
    </message>
    <message>
        <source>The signing certificate has been revoked</source>
        <translation>Сертификат подписи отозван</translation>
    </message>
    <message>
        <source>A certificate of the signing chain has been revoked</source>
        <translation>Один из сертификатов цепочки подписи отозван</translation>
    </message>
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
    <message>
        <source>The document is protected by a password. Open it on its own to sign it.</source>
        <translation>Документ защищён паролем. Откройте его отдельно, чтобы подписать.</translation>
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
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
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
        <source>saved as %1, but only %2 was reached (%3)</source>
        <translation>сохранено как %1, но достигнут только %2 (%3)</translation>
    </message>
    <message>
        <source>not raised: %1</source>
        <translation>уровень не повышен: %1</translation>
    </message>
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
    <message>
        <source>Last try: a wrong PIN now locks the token.</source>
        <translation>Последняя попытка: неверный PIN-код заблокирует токен.</translation>
    </message>
    <message>
        <source>Few attempts left: a wrong PIN was given before.</source>
        <translation>Осталось мало попыток: ранее был введён неверный PIN-код.</translation>
    </message>
    <message>
        <source>PIN</source>
        <translation>PIN-код</translation>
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
    <message>
        <source>the page viewer could not be started</source>
        <translation>не удалось запустить просмотрщик страниц</translation>
    </message>
    <message>
        <source>the page viewer stopped while reading this document</source>
        <translation>просмотрщик страниц остановился при чтении этого документа</translation>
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
    <message>
        <source>P shows where the signature goes, arrow keys move it, Enter pins it</source>
        <translation>P показывает место подписи, стрелки его двигают, Enter закрепляет</translation>
    </message>
    <message>
        <source>Click where the signature goes, or choose a field</source>
        <translation>Щёлкните там, где будет подпись, или выберите поле</translation>
    </message>
</context>
<context>
    <name>DocumentInfo</name>
    <message>
        <source>Details</source>
        <translation>Подробности</translation>
    </message>
    <message>
        <source>Show the signed version</source>
        <translation>Показать подписанную версию</translation>
    </message>
</context>
<context>
    <name>SignatureTexts</name>
    <message>
        <source>Valid</source>
        <translation>Действительна</translation>
    </message>
    <message>
        <source>Valid, later updates permitted</source>
        <translation>Действительна, последующие изменения допустимы</translation>
    </message>
    <message>
        <source>Signer not trusted here</source>
        <translation>Подписанту здесь не доверяют</translation>
    </message>
    <message>
        <source>Document changed after signing</source>
        <translation>Документ изменён после подписания</translation>
    </message>
    <message>
        <source>Invalid signature</source>
        <translation>Недействительная подпись</translation>
    </message>
    <message>
        <source>Cannot be verified</source>
        <translation>Невозможно проверить</translation>
    </message>
    <message>
        <source>no level</source>
        <translation>без уровня</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>неизвестно</translation>
    </message>
    <message>
        <source>claimed by the signer</source>
        <translation>со слов подписанта</translation>
    </message>
    <message>
        <source>signature timestamp</source>
        <translation>метка времени подписи</translation>
    </message>
    <message>
        <source>document timestamp</source>
        <translation>метка времени документа</translation>
    </message>
    <message>
        <source>document information updated</source>
        <translation>обновлены сведения о документе</translation>
    </message>
    <message>
        <source>a new signature lies over another annotation on page %1</source>
        <translation>новая подпись лежит поверх другой аннотации на странице %1</translation>
    </message>
    <message>
        <source>validation data added</source>
        <translation>добавлены данные для проверки</translation>
    </message>
    <message>
        <source>signature added</source>
        <translation>добавлена подпись</translation>
    </message>
    <message>
        <source>signature field signed</source>
        <translation>подписано поле подписи</translation>
    </message>
    <message>
        <source>signature changed</source>
        <translation>подпись изменена</translation>
    </message>
    <message>
        <source>form field filled</source>
        <translation>заполнено поле формы</translation>
    </message>
    <message>
        <source>form changed</source>
        <translation>форма изменена</translation>
    </message>
    <message>
        <source>annotation added on page %1</source>
        <translation>добавлена аннотация на странице %1</translation>
    </message>
    <message>
        <source>annotation changed on page %1</source>
        <translation>изменена аннотация на странице %1</translation>
    </message>
    <message>
        <source>annotation removed on page %1</source>
        <translation>удалена аннотация на странице %1</translation>
    </message>
    <message>
        <source>page %1 content</source>
        <translation>содержимое страницы %1</translation>
    </message>
    <message>
        <source>page %1 resources</source>
        <translation>ресурсы страницы %1</translation>
    </message>
    <message>
        <source>page %1 changed</source>
        <translation>страница %1 изменена</translation>
    </message>
    <message>
        <source>page added</source>
        <translation>добавлена страница</translation>
    </message>
    <message>
        <source>page removed</source>
        <translation>удалена страница</translation>
    </message>
    <message>
        <source>document catalog changed</source>
        <translation>изменён каталог документа</translation>
    </message>
    <message>
        <source>the signature cannot be read</source>
        <translation>подпись невозможно прочитать</translation>
    </message>
    <message>
        <source>the signed range is not the whole revision</source>
        <translation>подписанный диапазон не охватывает всю редакцию</translation>
    </message>
    <message>
        <source>the signed bytes were changed</source>
        <translation>подписанные данные были изменены</translation>
    </message>
    <message>
        <source>the signature value does not verify</source>
        <translation>значение подписи не проходит проверку</translation>
    </message>
    <message>
        <source>the signature names another signing certificate</source>
        <translation>подпись указывает на другой сертификат подписи</translation>
    </message>
    <message>
        <source>the signature does not name its signing certificate</source>
        <translation>подпись не указывает свой сертификат подписи</translation>
    </message>
    <message>
        <source>changed after signing</source>
        <translation>изменён после подписания</translation>
    </message>
    <message>
        <source>later permitted updates</source>
        <translation>последующие допустимые изменения</translation>
    </message>
    <message>
        <source>the signer's certificate does not lead to a trusted root</source>
        <translation>сертификат подписанта не ведёт к доверенному корню</translation>
    </message>
    <message>
        <source>the signer's certificate was not valid at the signing time</source>
        <translation>сертификат подписанта не действовал в момент подписания</translation>
    </message>
    <message>
        <source>the signer's certificate was revoked before the signing time</source>
        <translation>сертификат подписанта был отозван до момента подписания</translation>
    </message>
    <message>
        <source>the signer's certificate is revoked and no timestamp proves the signature came first</source>
        <translation>сертификат подписанта отозван, и никакая метка времени не доказывает, что подпись была сделана раньше</translation>
    </message>
    <message>
        <source>no revocation data for the signer's certificate</source>
        <translation>нет данных об отзыве сертификата подписанта</translation>
    </message>
    <message>
        <source>the signer's certificate is not valid now, and no timestamp proves the signature was made while it was</source>
        <translation>сертификат подписанта сейчас недействителен, и никакая метка времени не доказывает, что подпись была сделана, пока он был действителен</translation>
    </message>
    <message>
        <source>revocation data about the signer's certificate was not used</source>
        <translation>данные об отзыве сертификата подписанта не использованы</translation>
    </message>
    <message>
        <source>revocation data in the document matches none of its certificates</source>
        <translation>данные об отзыве в документе не относятся ни к одному из его сертификатов</translation>
    </message>
    <message>
        <source>the signature timestamp does not verify</source>
        <translation>метка времени подписи не проходит проверку</translation>
    </message>
    <message>
        <source>the time-stamping authority is not trusted here</source>
        <translation>службе меток времени здесь не доверяют</translation>
    </message>
    <message>
        <source>the signature cannot be verified with today's algorithms</source>
        <translation>подпись нельзя проверить современными алгоритмами</translation>
    </message>
    <message>
        <source>the signed data is not encoded as a signature requires</source>
        <translation>подписанные данные закодированы не так, как требует подпись</translation>
    </message>
    <message>
        <source>the signature names a signature algorithm where its digest algorithm belongs</source>
        <translation>вместо алгоритма хеширования в подписи указан алгоритм подписи</translation>
    </message>
    <message>
        <source>the signature carries a copy of content of its own</source>
        <translation>подпись содержит собственную копию данных</translation>
    </message>
</context>
<context>
    <name>SignatureDetails</name>
    <message>
        <source>unknown</source>
        <translation>неизвестно</translation>
    </message>
    <message>
        <source>Signature details</source>
        <translation>Сведения о подписи</translation>
    </message>
    <message>
        <source>Signer:</source>
        <translation>Подписант:</translation>
    </message>
    <message>
        <source>Unknown signer</source>
        <translation>Неизвестный подписант</translation>
    </message>
    <message>
        <source>Status:</source>
        <translation>Статус:</translation>
    </message>
    <message>
        <source>Level:</source>
        <translation>Уровень:</translation>
    </message>
    <message>
        <source>Signing time:</source>
        <translation>Время подписания:</translation>
    </message>
    <message>
        <source>Claimed time:</source>
        <translation>Заявленное время:</translation>
    </message>
    <message>
        <source>Timestamp:</source>
        <translation>Метка времени:</translation>
    </message>
    <message>
        <source>(trust anchor)</source>
        <translation>(доверенный корень)</translation>
    </message>
    <message>
        <source>(no trust anchor reached)</source>
        <translation>(доверенный корень не достигнут)</translation>
    </message>
    <message>
        <source>Issuer chain:</source>
        <translation>Цепочка издателей:</translation>
    </message>
    <message>
        <source>Revocation:</source>
        <translation>Отзыв:</translation>
    </message>
    <message>
        <source>not checked</source>
        <translation>не проверялся</translation>
    </message>
    <message>
        <source>Signed revision:</source>
        <translation>Подписанная редакция:</translation>
    </message>
    <message>
        <source>the first %1 of %2 bytes of the file</source>
        <translation>первые %1 из %2 байт файла</translation>
    </message>
    <message>
        <source>Changed after signing:</source>
        <translation>Изменено после подписания:</translation>
    </message>
    <message>
        <source>nothing</source>
        <translation>ничего</translation>
    </message>
    <message>
        <source>Notes:</source>
        <translation>Примечания:</translation>
    </message>
    <message>
        <source>Show the signed version</source>
        <translation>Показать подписанную версию</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>OCSP response in the document (good)</source>
        <translation>ответ OCSP в документе (действителен)</translation>
    </message>
    <message>
        <source>OCSP response in the document (revoked)</source>
        <translation>ответ OCSP в документе (отозван)</translation>
    </message>
    <message>
        <source>CRL in the document (revoked)</source>
        <translation>CRL в документе (отозван)</translation>
    </message>
    <message>
        <source>CRL in the document (not listed)</source>
        <translation>CRL в документе (не в списке)</translation>
    </message>
    <message>
        <source>none in the document</source>
        <translation>в документе нет</translation>
    </message>
</context>
<context>
    <name>DocumentView</name>
    <message>
        <source>the signer</source>
        <translation>подписант</translation>
    </message>
    <message>
        <source>You are looking at the version %1 signed. The file was changed after that; this earlier version is shown read-only.</source>
        <translation>Вы видите версию, которую подписал(а) %1. После этого файл был изменён; эта более ранняя версия показана только для чтения.</translation>
    </message>
    <message>
        <source>Back to the current version</source>
        <translation>Вернуться к текущей версии</translation>
    </message>
</context>
<context>
    <name>FailedSignaturesQuestion</name>
    <message>
        <source>Signatures in this document do not hold up</source>
        <translation>Подписи в этом документе недействительны</translation>
    </message>
    <message>
        <source>These signatures are invalid or the document was changed after they were made:
%1

Your signature would cover the document as it is now. Sign it anyway?</source>
        <translation>Эти подписи недействительны, или документ был изменён после их создания:
%1

Ваша подпись будет относиться к документу в его нынешнем виде. Всё равно подписать?</translation>
    </message>
    <message>
        <source>Sign anyway</source>
        <translation>Всё равно подписать</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>DocumentService</name>
    <message>
        <source>Password</source>
        <translation>Пароль</translation>
    </message>
    <message>
        <source>“%1” is protected by a password. Enter it to open the document.</source>
        <translation>«%1» защищён паролем. Введите его, чтобы открыть документ.</translation>
    </message>
    <message>
        <source>That password does not open the document.</source>
        <translation>Этот пароль не открывает документ.</translation>
    </message>
</context>
<context>
    <name>UpdateCheckTile</name>
    <message>
        <source>App updates</source>
        <translation>Обновления приложения</translation>
    </message>
    <message>
        <source>Check automatically</source>
        <translation>Проверять автоматически</translation>
    </message>
    <message>
        <source>Check for updates</source>
        <translation>Проверить обновления</translation>
    </message>
    <message>
        <source>Open folder</source>
        <translation>Открыть папку</translation>
    </message>
    <message>
        <source>Error: %1</source>
        <translation>Ошибка: %1</translation>
    </message>
    <message>
        <source>Checking…</source>
        <translation>Проверка…</translation>
    </message>
    <message>
        <source>The current version is installed (%1)</source>
        <translation>Установлена актуальная версия (%1)</translation>
    </message>
    <message>
        <source>A new version is available: %1</source>
        <translation>Доступна новая версия: %1</translation>
    </message>
    <message>
        <source>Version %1 is ready to install</source>
        <translation>Версия %1 готова к установке</translation>
    </message>
    <message>
        <source>Install…</source>
        <translation>Установить…</translation>
    </message>
    <message>
        <source>Install update</source>
        <translation>Установка обновления</translation>
    </message>
    <message>
        <source>Version %1 is opened in your system's software installer, which installs it and may ask for your password.</source>
        <translation>Версия %1 будет открыта в программе установки вашей системы: она установит её и может спросить пароль.</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>Установить</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>The downloaded update is no longer there: %1</source>
        <translation>Загруженного обновления больше нет: %1</translation>
    </message>
    <message>
        <source>The update was handed to your system's installer</source>
        <translation>Обновление передано программе установки системы</translation>
    </message>
    <message>
        <source>The system's installer could not be started</source>
        <translation>Не удалось запустить программу установки системы</translation>
    </message>
    <message>
        <source>The downloaded update changed after it was verified; check for updates again</source>
        <translation>Загруженное обновление изменилось после проверки; проверьте обновления снова</translation>
    </message>
</context>
<context>
    <name>SettingsButton</name>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
</context>
<context>
    <name>OpenFiles</name>
    <message>
        <source>The files were not opened: a signing is under way. Open them again when it has finished.</source>
        <translation>Файлы не открыты: идёт подписание. Откройте их снова, когда оно закончится.</translation>
    </message>
</context>
<context>
    <name>ExtensionService</name>
    <message>
        <source>Nothing could be added now: the trust services could not be reached, or they gave nothing that can be verified. Try again later.</source>
        <translation>Сейчас ничего не удалось добавить: службы доверия недоступны или не дали ничего, что можно проверить. Повторите попытку позже.</translation>
    </message>
    <message>
        <source>The long-term proof could not be added: </source>
        <translation>Не удалось добавить долгосрочное доказательство: </translation>
    </message>
    <message>
        <source>The file could not be saved: </source>
        <translation>Не удалось сохранить файл: </translation>
    </message>
    <message>
        <source>Saved as “%1”. Level reached: %2.</source>
        <translation>Сохранено как «%1». Достигнутый уровень: %2.</translation>
    </message>
    <message>
        <source>Not every trust service could be reached; try again later.</source>
        <translation>Не все службы доверия были доступны; повторите попытку позже.</translation>
    </message>
</context>
<context>
    <name>MainMenu</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Файл</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Вид</translation>
    </message>
    <message>
        <source>&amp;Settings</source>
        <translation>&amp;Настройки</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Справка</translation>
    </message>
    <message>
        <source>Open &amp;Recent</source>
        <translation>Открыть &amp;недавние</translation>
    </message>
    <message>
        <source>&amp;Open…</source>
        <translation>&amp;Открыть…</translation>
    </message>
    <message>
        <source>&amp;Close document</source>
        <translation>&amp;Закрыть документ</translation>
    </message>
    <message>
        <source>&amp;Print…</source>
        <translation>&amp;Печать…</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>В&amp;ыход</translation>
    </message>
    <message>
        <source>Zoom &amp;in</source>
        <translation>&amp;Увеличить</translation>
    </message>
    <message>
        <source>Zoom &amp;out</source>
        <translation>У&amp;меньшить</translation>
    </message>
    <message>
        <source>&amp;Fit width</source>
        <translation>По &amp;ширине</translation>
    </message>
    <message>
        <source>&amp;Signatures panel</source>
        <translation>Панель &amp;подписей</translation>
    </message>
    <message>
        <source>&amp;Preferences…</source>
        <translation>&amp;Параметры…</translation>
    </message>
    <message>
        <source>How to &amp;connect a token</source>
        <translation>Как по&amp;дключить токен</translation>
    </message>
    <message>
        <source>Check for &amp;updates</source>
        <translation>Проверить &amp;обновления</translation>
    </message>
    <message>
        <source>&amp;About Velmora PDF Signer</source>
        <translation>О &amp;программе Velmora PDF Signer</translation>
    </message>
    <message>
        <source>No recent documents</source>
        <translation>Нет недавних документов</translation>
    </message>
    <message>
        <source>Clear the list</source>
        <translation>Очистить список</translation>
    </message>
</context>
<context>
    <name>RecentFilesList</name>
    <message>
        <source>Recent documents</source>
        <translation>Недавние документы</translation>
    </message>
    <message>
        <source>Clear the list</source>
        <translation>Очистить список</translation>
    </message>
    <message>
        <source>Clear the list of recent documents</source>
        <translation>Очистить список недавних документов</translation>
    </message>
</context>
<context>
    <name>UpdateNotice</name>
    <message>
        <source>Version %1 is ready</source>
        <translation>Версия %1 готова к установке</translation>
    </message>
    <message>
        <source>Install…</source>
        <translation>Установить…</translation>
    </message>
    <message>
        <source>Install version %1</source>
        <translation>Установить версию %1</translation>
    </message>
</context>
<context>
    <name>AboutDialog</name>
    <message>
        <source>About Velmora PDF Signer</source>
        <translation>О программе Velmora PDF Signer</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Версия %1</translation>
    </message>
    <message>
        <source>Signs PDF documents with the key on a smart card or USB token; the key never leaves it.</source>
        <translation>Подписывает документы PDF ключом на смарт-карте или USB-токене; ключ никогда их не покидает.</translation>
    </message>
    <message>
        <source>Free software under the GNU General Public License, version 3 or (at your option) any later version. It is built on these libraries, each under a licence that allows this:</source>
        <translation>Свободная программа под лицензией GNU General Public License версии 3 или (по вашему выбору) любой более поздней версии. Она построена на этих библиотеках, лицензия каждой из которых это допускает:</translation>
    </message>
    <message>
        <source>Library</source>
        <translation>Библиотека</translation>
    </message>
    <message>
        <source>Used for</source>
        <translation>Для чего</translation>
    </message>
    <message>
        <source>Licence</source>
        <translation>Лицензия</translation>
    </message>
    <message>
        <source>the desktop program</source>
        <translation>окно программы</translation>
    </message>
    <message>
        <source>drawing the pages as PDF readers draw them</source>
        <translation>отрисовка страниц так, как их рисуют программы просмотра PDF</translation>
    </message>
    <message>
        <source>the PDF object model and our incremental writer's input</source>
        <translation>объектная модель PDF и исходные данные нашей инкрементальной записи</translation>
    </message>
    <message>
        <source>CMS, certificates, digests, timestamps</source>
        <translation>CMS, сертификаты, хеши, метки времени</translation>
    </message>
    <message>
        <source>HTTP to the trust services and the update feed</source>
        <translation>HTTP к службам доверия и ленте обновлений</translation>
    </message>
    <message>
        <source>the badge's text and image</source>
        <translation>текст и изображение штампа</translation>
    </message>
    <message>
        <source>coroutines on the Qt event loop</source>
        <translation>сопрограммы в цикле событий Qt</translation>
    </message>
    <message>
        <source>the system's key store</source>
        <translation>системное хранилище ключей</translation>
    </message>
    <message>
        <source>tokens through PKCS#11 and PC/SC</source>
        <translation>токены через PKCS#11 и PC/SC</translation>
    </message>
    <message>
        <source>the badge's text</source>
        <translation>текст штампа</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
</context>
<context>
    <name>FindBar</name>
    <message>
        <source>Find in document</source>
        <translation>Найти в документе</translation>
    </message>
    <message>
        <source>Previous match (Shift+Enter, Shift+F3)</source>
        <translation>Предыдущее совпадение (Shift+Enter, Shift+F3)</translation>
    </message>
    <message>
        <source>Previous match</source>
        <translation>Предыдущее совпадение</translation>
    </message>
    <message>
        <source>Next match (Enter, F3)</source>
        <translation>Следующее совпадение (Enter, F3)</translation>
    </message>
    <message>
        <source>Next match</source>
        <translation>Следующее совпадение</translation>
    </message>
    <message>
        <source>Match case</source>
        <translation>С учётом регистра</translation>
    </message>
    <message>
        <source>Whole words</source>
        <translation>Слова целиком</translation>
    </message>
    <message>
        <source>Find whole words only</source>
        <translation>Искать только слова целиком</translation>
    </message>
    <message>
        <source>Close the find bar (Escape)</source>
        <translation>Закрыть панель поиска (Escape)</translation>
    </message>
    <message>
        <source>Close the find bar</source>
        <translation>Закрыть панель поиска</translation>
    </message>
    <message>
        <source>Clear the search</source>
        <translation>Очистить поиск</translation>
    </message>
    <message>
        <source>Searching…</source>
        <translation>Поиск…</translation>
    </message>
    <message>
        <source>No matches</source>
        <translation>Совпадений нет</translation>
    </message>
    <message>
        <source>%1 of %2 so far, searching…</source>
        <translation>Пока %1 из %2, поиск продолжается…</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 из %2</translation>
    </message>
    <message>
        <source>%1 of the first %2</source>
        <translation>%1 из первых %2</translation>
    </message>
    <message>
        <source>Matches</source>
        <translation>Совпадения</translation>
    </message>
    <message numerus="yes">
        <source>(%n page(s) could not be read)</source>
        <translation>
            <numerusform>(не удалось прочитать %n страницу)</numerusform>
            <numerusform>(не удалось прочитать %n страницы)</numerusform>
            <numerusform>(не удалось прочитать %n страниц)</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>TextSelection</name>
    <message>
        <source>Select text</source>
        <translation>Выделить текст</translation>
    </message>
    <message>
        <source>Drag over a page to select its text (or Shift + drag); Ctrl+C copies it</source>
        <translation>Проведите по странице, чтобы выделить её текст (или Shift + перетаскивание); Ctrl+C копирует его</translation>
    </message>
</context>
<context>
    <name>BatchStart</name>
    <message>
        <source>Choose the folder for the signed copies</source>
        <translation>Выберите папку для подписанных копий</translation>
    </message>
    <message>
        <source>Choose the folder for the copies with long-term proof</source>
        <translation>Выберите папку для копий с долгосрочным доказательством</translation>
    </message>
</context>
<context>
    <name>velmora::direzezoz::BatchConfirmationDialog</name>
    <message>
        <source>Sign these files?</source>
        <translation>Подписать эти файлы?</translation>
    </message>
    <message>
        <source>Files to sign: %1</source>
        <translation>Файлов для подписи: %1</translation>
    </message>
    <message>
        <source>Files to sign</source>
        <translation>Файлы для подписи</translation>
    </message>
    <message>
        <source>The signed copies go to: %1</source>
        <translation>Подписанные копии будут сохранены в: %1</translation>
    </message>
    <message>
        <source>Sign</source>
        <translation>Подписать</translation>
    </message>
    <message>
        <source>Sign the listed files</source>
        <translation>Подписать перечисленные файлы</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>AfterSigningNotice</name>
    <message>
        <source>Document signed!</source>
        <translation>Документ подписан!</translation>
    </message>
    <message>
        <source>Saved as %1</source>
        <translation>Сохранён как %1</translation>
    </message>
    <message>
        <source>Level reached: %1</source>
        <translation>Достигнутый уровень: %1</translation>
    </message>
    <message>
        <source>Open folder</source>
        <translation>Открыть папку</translation>
    </message>
</context>
<context>
    <name>velmora::direzezoz::SigningVeil</name>
    <message>
        <source>Signing this document. The badge shows where the signature goes.</source>
        <translation>Документ подписывается. Значок показывает, где будет подпись.</translation>
    </message>
</context>
<context>
    <name>DocumentPrinter</name>
    <message>
        <source>Page %1 could not be drawn for printing.</source>
        <translation>Страницу %1 не удалось подготовить к печати.</translation>
    </message>
    <message>
        <source>The printer refused the job.</source>
        <translation>Принтер отказался от задания.</translation>
    </message>
    <message>
        <source>The printer “%1” refused the job.</source>
        <translation>Принтер «%1» отказался от задания.</translation>
    </message>
    <message>
        <source>The file “%1” could not be written: %2</source>
        <translation>Не удалось записать файл «%1»: %2</translation>
    </message>
    <message>
        <source>Page %1 could not be drawn. It was printed as an empty page with a note; the other pages were printed.</source>
        <translation>Страницу %1 не удалось отрисовать. Вместо неё напечатана пустая страница с пометкой; остальные страницы напечатаны.</translation>
    </message>
    <message>
        <source>Pages %1 could not be drawn. They were printed as empty pages with a note; the other pages were printed.</source>
        <translation>Страницы %1 не удалось отрисовать. Вместо них напечатаны пустые страницы с пометкой; остальные страницы напечатаны.</translation>
    </message>
    <message>
        <source>None of the pages asked for is in the document.</source>
        <translation>Ни одной из выбранных страниц нет в документе.</translation>
    </message>
    <message>
        <source>No file was chosen to print into.</source>
        <translation>Не выбран файл для печати.</translation>
    </message>
    <message>
        <source>no file for the pages could be made in its folder</source>
        <translation>в его папке не удалось создать файл для страниц</translation>
    </message>
    <message>
        <source>the printed pages did not all reach the disk (is it full?)</source>
        <translation>не все напечатанные страницы попали на диск (может быть, он заполнен?)</translation>
    </message>
    <message>
        <source>The file “%1” is the document being printed; choose another file to print into.</source>
        <translation>Файл «%1» — это печатаемый документ; выберите для печати другой файл.</translation>
    </message>
    <message>
        <source>it could not be opened</source>
        <translation>его не удалось открыть</translation>
    </message>
    <message>
        <source>a page could not be added</source>
        <translation>не удалось добавить страницу</translation>
    </message>
    <message>
        <source>the pages could not be finished</source>
        <translation>не удалось завершить страницы</translation>
    </message>
    <message>
        <source>The document could not be opened again for printing.</source>
        <translation>Не удалось заново открыть документ для печати.</translation>
    </message>
    <message>
        <source>Printing</source>
        <translation>Печать</translation>
    </message>
    <message>
        <source>Printing sheet %1 of %2…</source>
        <translation>Печать листа %1 из %2…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Stopping after this page…</source>
        <translation>Остановка после этой страницы…</translation>
    </message>
    <message>
        <source>Printing failed</source>
        <translation>Печать не удалась</translation>
    </message>
    <message>
        <source>Printed with gaps</source>
        <translation>Напечатано с пропусками</translation>
    </message>
</context>
<context>
    <name>DocumentView</name>
    <message>
        <source>Fit page</source>
        <translation>Страница целиком</translation>
    </message>
    <message>
        <source>Show the whole page in the window</source>
        <translation>Показать всю страницу в окне</translation>
    </message>
    <message>
        <source>Page</source>
        <translation>Страница</translation>
    </message>
    <message>
        <source>Page number</source>
        <translation>Номер страницы</translation>
    </message>
    <message>
        <source>Type a page number and press Enter to go there</source>
        <translation>Введите номер страницы и нажмите Enter, чтобы перейти к ней</translation>
    </message>
    <message>
        <source>of %1</source>
        <translation>из %1</translation>
    </message>
    <message>
        <source>Zoom</source>
        <translation>Масштаб</translation>
    </message>
    <message>
        <source>Zoom in percent; 100 % is the page's true size</source>
        <translation>Масштаб в процентах; 100 % — истинный размер страницы</translation>
    </message>
</context>
<context>
    <name>MainMenu</name>
    <message>
        <source>Fit &amp;page</source>
        <translation>Страница &amp;целиком</translation>
    </message>
    <message>
        <source>Side pa&amp;nel</source>
        <translation>&amp;Боковая панель</translation>
    </message>
</context>
<context>
    <name>NavigationPanel</name>
    <message>
        <source>Pages</source>
        <translation>Страницы</translation>
    </message>
    <message>
        <source>Bookmarks</source>
        <translation>Закладки</translation>
    </message>
    <message>
        <source>Side panel</source>
        <translation>Боковая панель</translation>
    </message>
    <message>
        <source>Page thumbnails</source>
        <translation>Миниатюры страниц</translation>
    </message>
    <message>
        <source>Some bookmarks are not shown: the document's outline is too long, too deep or leads back on itself.</source>
        <translation>Показаны не все закладки: оглавление документа слишком длинное, слишком глубокое или ссылается само на себя.</translation>
    </message>
</context>
<context>
    <name>OutlineModel</name>
    <message>
        <source>(untitled)</source>
        <translation>(без названия)</translation>
    </message>
    <message>
        <source>Page %1</source>
        <translation>Страница %1</translation>
    </message>
    <message>
        <source>Leads to no page of this document</source>
        <translation>Не ведёт ни на одну страницу этого документа</translation>
    </message>
</context>
<context>
    <name>PageThumbnails</name>
    <message>
        <source>Page %1</source>
        <translation>Страница %1</translation>
    </message>
</context>
</TS>
