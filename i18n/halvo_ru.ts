<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="en">
<context>
    <name>Strings</name>
    <message>
        <source>Couldn't load the chat list.</source>
        <translation>Не удалось загрузить список чатов.</translation>
    </message>
    <message>
        <source>Too many requests. Retry later.</source>
        <translation>Слишком много запросов. Повторите позже.</translation>
    </message>
    <message>
        <source>The chat list is temporarily unavailable.</source>
        <translation>Список чатов временно недоступен.</translation>
    </message>
    <message>
        <source>The server ended the session.</source>
        <translation>Сервер завершил сеанс.</translation>
    </message>
    <message>
        <source>Deleting chats is temporarily unavailable.</source>
        <translation>Удаление чатов временно недоступно.</translation>
    </message>
    <message>
        <source>Couldn't delete the chat. Try again.</source>
        <translation>Не удалось удалить чат. Попробуйте ещё раз.</translation>
    </message>
    <message>
        <source>Couldn't update contacts.</source>
        <translation>Не удалось обновить контакты.</translation>
    </message>
    <message>
        <source>Check the user number.</source>
        <translation>Проверьте номер пользователя.</translation>
    </message>
    <message>
        <source>No user with this number.</source>
        <translation>Пользователя с таким номером нет.</translation>
    </message>
    <message>
        <source>A request to this user was already sent.</source>
        <translation>Запрос этому пользователю уже отправлен.</translation>
    </message>
    <message>
        <source>This user has already sent you a request.</source>
        <translation>Этот пользователь уже отправил вам запрос.</translation>
    </message>
    <message>
        <source>The request was already handled.</source>
        <translation>Запрос уже обработан.</translation>
    </message>
    <message>
        <source>This contact can't be changed.</source>
        <translation>Этот контакт нельзя изменить.</translation>
    </message>
    <message>
        <source>Too many attempts. Retry later.</source>
        <translation>Слишком много попыток. Повторите позже.</translation>
    </message>
    <message>
        <source>Authorization is temporarily unavailable.</source>
        <translation>Авторизация временно недоступна.</translation>
    </message>
    <message>
        <source>The server returned invalid contact data.</source>
        <translation>Сервер вернул неверные данные контактов.</translation>
    </message>
    <message>
        <source>A contacts operation is already in progress.</source>
        <translation>Операция с контактами уже выполняется.</translation>
    </message>
    <message>
        <source>Contacts are temporarily unavailable.</source>
        <translation>Контакты временно недоступны.</translation>
    </message>
    <message>
        <source>Enter a user number.</source>
        <translation>Введите номер пользователя.</translation>
    </message>
    <message>
        <source>Wait for the current operation to finish.</source>
        <translation>Дождитесь завершения текущей операции.</translation>
    </message>
    <message>
        <source>Contact request</source>
        <translation>Запрос в контакты</translation>
    </message>
    <message>
        <source>Contact request sent</source>
        <translation>Запрос в контакты отправлен</translation>
    </message>
    <message>
        <source>Couldn't update the request.</source>
        <translation>Не удалось обновить запрос.</translation>
    </message>
    <message>
        <source>Accepting the request</source>
        <translation>Принятие запроса</translation>
    </message>
    <message>
        <source>Request accepted</source>
        <translation>Запрос принят</translation>
    </message>
    <message>
        <source>Declining the request</source>
        <translation>Отклонение запроса</translation>
    </message>
    <message>
        <source>Request declined</source>
        <translation>Запрос отклонён</translation>
    </message>
    <message>
        <source>Blocking</source>
        <translation>Блокировка</translation>
    </message>
    <message>
        <source>Unblocking</source>
        <translation>Разблокировка</translation>
    </message>
    <message>
        <source>User blocked</source>
        <translation>Пользователь заблокирован</translation>
    </message>
    <message>
        <source>User unblocked</source>
        <translation>Пользователь разблокирован</translation>
    </message>
    <message>
        <source>Deleting the contact</source>
        <translation>Удаление контакта</translation>
    </message>
    <message>
        <source>Couldn't refresh the contact list.</source>
        <translation>Не удалось обновить список контактов.</translation>
    </message>
    <message>
        <source>Couldn't update the contact.</source>
        <translation>Не удалось обновить контакт.</translation>
    </message>
    <message>
        <source>Couldn't find the user. Try again.</source>
        <translation>Не удалось найти пользователя. Попробуйте ещё раз.</translation>
    </message>
    <message>
        <source>Enter a valid user number.</source>
        <translation>Введите правильный номер пользователя.</translation>
    </message>
    <message>
        <source>Too many attempts. Try again a little later.</source>
        <translation>Слишком много попыток. Попробуйте чуть позже.</translation>
    </message>
    <message>
        <source>Couldn't search. Check your connection.</source>
        <translation>Не удалось выполнить поиск. Проверьте подключение.</translation>
    </message>
    <message>
        <source>No connection.</source>
        <translation>Нет подключения.</translation>
    </message>
    <message>
        <source>The connection is recovering. Try again.</source>
        <translation>Подключение восстанавливается. Попробуйте ещё раз.</translation>
    </message>
    <message>
        <source>The app is busy with another action. Retry in a moment.</source>
        <translation>Приложение занято другим действием. Повторите через мгновение.</translation>
    </message>
    <message>
        <source>Open Halvo</source>
        <translation>Открыть Halvo</translation>
    </message>
    <message>
        <source>Quit Halvo</source>
        <translation>Выйти из Halvo</translation>
    </message>
    <message>
        <source>Unread messages: %1</source>
        <translation>Непрочитанных сообщений: %1</translation>
    </message>
    <message>
        <source>Photo</source>
        <translation>Фото</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Файл</translation>
    </message>
    <message>
        <source>New message</source>
        <translation>Новое сообщение</translation>
    </message>
    <message>
        <source>Private messages</source>
        <translation>Личные сообщения</translation>
    </message>
    <message>
        <source>Chats</source>
        <translation>Чаты</translation>
    </message>
    <message>
        <source>Contacts</source>
        <translation>Контакты</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Поиск</translation>
    </message>
    <message>
        <source>Couldn't complete the action</source>
        <translation>Не удалось выполнить действие</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Обновить</translation>
    </message>
    <message>
        <source>Reset Halvo on this computer</source>
        <translation>Сбросить Halvo на этом компьютере</translation>
    </message>
    <message>
        <source>Everything Halvo keeps on this computer will be erased: the messages stored here and the sign-in. The account itself stays. The server may not be told and may keep treating this computer as signed in until you sign in again. Signing in takes your password and, if the account has a recovery key, that key.</source>
        <translation>Всё, что Halvo хранит на этом компьютере, будет стёрто: сохранённые здесь сообщения и вход в аккаунт. Сам аккаунт останется. Сервер может об этом не узнать и считать, что вход на этом компьютере выполнен, пока вы не войдёте снова. Для входа понадобятся пароль и, если у аккаунта есть ключ восстановления, этот ключ.</translation>
    </message>
    <message>
        <source>Erase and start over</source>
        <translation>Стереть и начать заново</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Повторить</translation>
    </message>
    <message>
        <source>Try again</source>
        <translation>Попробовать снова</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Да</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Нет</translation>
    </message>
    <message>
        <source>Nothing found</source>
        <translation>Ничего не найдено</translation>
    </message>
    <message>
        <source>Sign in</source>
        <comment>tab</comment>
        <translation>Вход</translation>
    </message>
    <message>
        <source>Sign up</source>
        <translation>Регистрация</translation>
    </message>
    <message>
        <source>Number or email</source>
        <translation>Номер или эл. почта</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Пароль</translation>
    </message>
    <message>
        <source>Repeat password</source>
        <translation>Повторите пароль</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Имя</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>Эл. почта</translation>
    </message>
    <message>
        <source>Sign in</source>
        <translation>Войти</translation>
    </message>
    <message>
        <source>Create account</source>
        <translation>Создать аккаунт</translation>
    </message>
    <message>
        <source>The passwords don't match.</source>
        <translation>Пароли не совпадают.</translation>
    </message>
    <message>
        <source>The password must be 8 to 72 bytes long.</source>
        <translation>Длина пароля должна быть от 8 до 72 байт.</translation>
    </message>
    <message>
        <source>Recovery key</source>
        <translation>Ключ восстановления</translation>
    </message>
    <message>
        <source>Enter the recovery key you saved when signing up.</source>
        <translation>Введите ключ восстановления, который вы сохранили при регистрации.</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Продолжить</translation>
    </message>
    <message>
        <source>Another account</source>
        <translation>Другой аккаунт</translation>
    </message>
    <message>
        <source>Without the key you won't be able to recover the account</source>
        <translation>Без ключа вы не сможете восстановить аккаунт</translation>
    </message>
    <message>
        <source>Copy key</source>
        <translation>Скопировать ключ</translation>
    </message>
    <message>
        <source>Copied</source>
        <translation>Скопировано</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>Нет подключения</translation>
    </message>
    <message>
        <source>Waiting for network…</source>
        <translation>Ожидание сети…</translation>
    </message>
    <message>
        <source>Sign-in is required again</source>
        <translation>Нужно войти снова</translation>
    </message>
    <message>
        <source>Couldn't link this computer</source>
        <translation>Не удалось подключить этот компьютер</translation>
    </message>
    <message>
        <source>This version of Halvo is too old to connect. Update it.</source>
        <translation>Эта версия Halvo слишком старая для подключения. Обновите её.</translation>
    </message>
    <message>
        <source>Search chats</source>
        <translation>Поиск по чатам</translation>
    </message>
    <message>
        <source>Loading chats</source>
        <translation>Загрузка чатов</translation>
    </message>
    <message>
        <source>No chats saved yet</source>
        <translation>Сохранённых чатов пока нет</translation>
    </message>
    <message>
        <source>There's no saved chat list on this computer yet.</source>
        <translation>На этом компьютере ещё нет сохранённого списка чатов.</translation>
    </message>
    <message>
        <source>Couldn't load chats</source>
        <translation>Не удалось загрузить чаты</translation>
    </message>
    <message>
        <source>No chats yet</source>
        <translation>Чатов пока нет</translation>
    </message>
    <message>
        <source>Your conversations will appear here.</source>
        <translation>Здесь появятся ваши переписки.</translation>
    </message>
    <message>
        <source>Delete chat</source>
        <translation>Удалить чат</translation>
    </message>
    <message>
        <source>Deleted account</source>
        <translation>Удалённый аккаунт</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>Вчера</translation>
    </message>
    <message>
        <source>Choose a chat to open it here.</source>
        <translation>Выберите чат, чтобы открыть его здесь.</translation>
    </message>
    <message>
        <source>online</source>
        <translation>в сети</translation>
    </message>
    <message>
        <source>offline</source>
        <translation>не в сети</translation>
    </message>
    <message>
        <source>This contact's security key changed.</source>
        <translation>Ключ безопасности этого контакта изменился.</translation>
    </message>
    <message>
        <source>Couldn't load messages.</source>
        <translation>Не удалось загрузить сообщения.</translation>
    </message>
    <message>
        <source>Earlier messages</source>
        <translation>Более ранние сообщения</translation>
    </message>
    <message>
        <source>New messages</source>
        <translation>Новые сообщения</translation>
    </message>
    <message>
        <source>Message deleted</source>
        <translation>Сообщение удалено</translation>
    </message>
    <message>
        <source>Reply to a message outside this view</source>
        <translation>Ответ на сообщение вне этого окна</translation>
    </message>
    <message>
        <source>Attachment</source>
        <translation>Вложение</translation>
    </message>
    <message>
        <source>File unavailable</source>
        <translation>Файл недоступен</translation>
    </message>
    <message>
        <source>Write a message…</source>
        <translation>Напишите сообщение…</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Отправить</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>Attach a file</source>
        <translation>Прикрепить файл</translation>
    </message>
    <message>
        <source>Send a photo</source>
        <translation>Отправить фото</translation>
    </message>
    <message>
        <source>Photos (*.jpg *.jpeg *.png *.bmp *.tif *.tiff)</source>
        <translation>Фотографии (*.jpg *.jpeg *.png *.bmp *.tif *.tiff)</translation>
    </message>
    <message>
        <source>Drop files to send</source>
        <translation>Перетащите файлы для отправки</translation>
    </message>
    <message>
        <source>Reply</source>
        <translation>Ответить</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Изменить</translation>
    </message>
    <message>
        <source>Copy text</source>
        <translation>Копировать текст</translation>
    </message>
    <message>
        <source>Save and open…</source>
        <translation>Сохранить и открыть…</translation>
    </message>
    <message>
        <source>Save file as…</source>
        <translation>Сохранить файл как…</translation>
    </message>
    <message>
        <source>Download file</source>
        <translation>Скачать файл</translation>
    </message>
    <message>
        <source>Cancel sending</source>
        <translation>Отменить отправку</translation>
    </message>
    <message>
        <source>Delete for me</source>
        <translation>Удалить у меня</translation>
    </message>
    <message>
        <source>Delete for everyone</source>
        <translation>Удалить у всех</translation>
    </message>
    <message>
        <source>Delete this message for your account?</source>
        <translation>Удалить это сообщение для вашего аккаунта?</translation>
    </message>
    <message>
        <source>Delete this message for both participants?</source>
        <translation>Удалить это сообщение для обоих участников?</translation>
    </message>
    <message>
        <source>Delete message</source>
        <translation>Удалить сообщение</translation>
    </message>
    <message>
        <source>Search contacts</source>
        <translation>Поиск по контактам</translation>
    </message>
    <message>
        <source>Loading contacts</source>
        <translation>Загрузка контактов</translation>
    </message>
    <message>
        <source>No contacts saved yet</source>
        <translation>Сохранённых контактов пока нет</translation>
    </message>
    <message>
        <source>There's no saved contact list on this computer yet.</source>
        <translation>На этом компьютере ещё нет сохранённого списка контактов.</translation>
    </message>
    <message>
        <source>Couldn't load contacts</source>
        <translation>Не удалось загрузить контакты</translation>
    </message>
    <message>
        <source>No contacts yet</source>
        <translation>Контактов пока нет</translation>
    </message>
    <message>
        <source>Add a person by number to start talking.</source>
        <translation>Добавьте человека по номеру, чтобы начать общение.</translation>
    </message>
    <message>
        <source>Add contact</source>
        <translation>Добавить контакт</translation>
    </message>
    <message>
        <source>Contact requests</source>
        <translation>Запросы в контакты</translation>
    </message>
    <message>
        <source>Blocked</source>
        <translation>Заблокированные</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Принять</translation>
    </message>
    <message>
        <source>Decline</source>
        <translation>Отклонить</translation>
    </message>
    <message>
        <source>Block</source>
        <translation>Заблокировать</translation>
    </message>
    <message>
        <source>Unblock</source>
        <translation>Разблокировать</translation>
    </message>
    <message>
        <source>Send contact request</source>
        <translation>Отправить запрос в контакты</translation>
    </message>
    <message>
        <source>Delete contact</source>
        <translation>Удалить контакт</translation>
    </message>
    <message>
        <source>Delete contact?</source>
        <translation>Удалить контакт?</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the contact “%1”?</source>
        <translation>Вы действительно хотите удалить контакт «%1»?</translation>
    </message>
    <message>
        <source>Block this person?</source>
        <translation>Заблокировать этого человека?</translation>
    </message>
    <message>
        <source>“%1” won't be able to message you, send you requests or see your online status and photo.</source>
        <translation>«%1» не сможет писать вам, отправлять запросы и видеть ваш статус в сети и фото.</translation>
    </message>
    <message>
        <source>Needs access</source>
        <translation>Нужен доступ</translation>
    </message>
    <message>
        <source>Request sent</source>
        <translation>Запрос отправлен</translation>
    </message>
    <message>
        <source>Unavailable</source>
        <translation>Недоступен</translation>
    </message>
    <message>
        <source>New contact</source>
        <translation>Новый контакт</translation>
    </message>
    <message>
        <source>Find a person by their Halvo number</source>
        <translation>Найдите человека по его номеру в Halvo</translation>
    </message>
    <message>
        <source>Your number — give it to people so they can find you</source>
        <translation>Ваш номер — сообщите его людям, чтобы они могли вас найти</translation>
    </message>
    <message>
        <source>A number has at least 5 digits.</source>
        <translation>В номере не меньше 5 цифр.</translation>
    </message>
    <message>
        <source>No one has this number</source>
        <translation>Такого номера ни у кого нет</translation>
    </message>
    <message>
        <source>Check the number with the person and try again.</source>
        <translation>Уточните номер у человека и попробуйте снова.</translation>
    </message>
    <message>
        <source>This is your number.</source>
        <translation>Это ваш номер.</translation>
    </message>
    <message>
        <source>You blocked this person.</source>
        <translation>Вы заблокировали этого человека.</translation>
    </message>
    <message>
        <source>Sent you a contact request.</source>
        <translation>Отправил(а) вам запрос в контакты.</translation>
    </message>
    <message>
        <source>Already in your contacts.</source>
        <translation>Уже в ваших контактах.</translation>
    </message>
    <message>
        <source>Request sent. Waiting for an answer.</source>
        <translation>Запрос отправлен. Ожидается ответ.</translation>
    </message>
    <message>
        <source>In your contacts without access to messages.</source>
        <translation>В ваших контактах без доступа к сообщениям.</translation>
    </message>
    <message>
        <source>This person is unavailable.</source>
        <translation>Этот человек недоступен.</translation>
    </message>
    <message>
        <source>They will see your request and can accept it.</source>
        <translation>Человек увидит ваш запрос и сможет его принять.</translation>
    </message>
    <message>
        <source>Send a request</source>
        <translation>Отправить запрос</translation>
    </message>
    <message>
        <source>Write</source>
        <translation>Написать</translation>
    </message>
    <message>
        <source>Notifications</source>
        <translation>Уведомления</translation>
    </message>
    <message>
        <source>Turn off notifications</source>
        <translation>Выключить уведомления</translation>
    </message>
    <message>
        <source>Turn on notifications</source>
        <translation>Включить уведомления</translation>
    </message>
    <message>
        <source>Couldn't load notification settings</source>
        <translation>Не удалось загрузить настройки уведомлений</translation>
    </message>
    <message>
        <source>Couldn't change notification settings</source>
        <translation>Не удалось изменить настройки уведомлений</translation>
    </message>
    <message>
        <source>The settings changed. Refreshing…</source>
        <translation>Настройки изменились. Обновление…</translation>
    </message>
    <message>
        <source>Report</source>
        <translation>Пожаловаться</translation>
    </message>
    <message>
        <source>Report %1</source>
        <translation>Жалоба на %1</translation>
    </message>
    <message>
        <source>Reason</source>
        <translation>Причина</translation>
    </message>
    <message>
        <source>Comment</source>
        <translation>Комментарий</translation>
    </message>
    <message>
        <source>Tell us what happened (optional)</source>
        <translation>Расскажите, что произошло (необязательно)</translation>
    </message>
    <message>
        <source>Moderators will see who you reported, the reason and your comment.</source>
        <translation>Модераторы увидят, на кого вы пожаловались, причину и ваш комментарий.</translation>
    </message>
    <message>
        <source>The selected message will be shown to moderators unencrypted, together with the reason and your comment.</source>
        <translation>Выбранное сообщение будет показано модераторам в незашифрованном виде вместе с причиной и вашим комментарием.</translation>
    </message>
    <message>
        <source>Report sent</source>
        <translation>Жалоба отправлена</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Аккаунт</translation>
    </message>
    <message>
        <source>Number</source>
        <translation>Номер</translation>
    </message>
    <message>
        <source>Log out</source>
        <translation>Выйти</translation>
    </message>
    <message>
        <source>Password changed.</source>
        <translation>Пароль изменён.</translation>
    </message>
    <message>
        <source>Keep running when the window is closed</source>
        <translation>Продолжать работу, когда окно закрыто</translation>
    </message>
    <message>
        <source>Show message text in notifications</source>
        <translation>Показывать текст сообщений в уведомлениях</translation>
    </message>
    <message>
        <source>Start Halvo when I sign in to the computer</source>
        <translation>Запускать Halvo при входе в систему</translation>
    </message>
    <message>
        <source>Data and storage</source>
        <translation>Данные и память</translation>
    </message>
    <message>
        <source>Used on this computer</source>
        <translation>Занято на этом компьютере</translation>
    </message>
    <message>
        <source>Clear cache</source>
        <translation>Очистить кэш</translation>
    </message>
    <message>
        <source>Clear cache?</source>
        <translation>Очистить кэш?</translation>
    </message>
    <message>
        <source>Photos and files will be removed from this computer and download again when needed. Photos still being sent aren't removed.</source>
        <translation>Фото и файлы будут удалены с этого компьютера и снова загрузятся, когда понадобятся. Фото, которые ещё отправляются, не удаляются.</translation>
    </message>
    <message>
        <source>Clearing…</source>
        <translation>Очистка…</translation>
    </message>
    <message>
        <source>Cache cleared</source>
        <translation>Кэш очищен</translation>
    </message>
    <message>
        <source>Couldn't clear the cache. Try again.</source>
        <translation>Не удалось очистить кэш. Попробуйте снова.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>О программе</translation>
    </message>
    <message>
        <source>Halvo %1 (build %2)</source>
        <translation>Halvo %1 (сборка %2)</translation>
    </message>
    <message>
        <source>Licences of the libraries</source>
        <translation>Лицензии библиотек</translation>
    </message>
    <message>
        <source>Check for updates</source>
        <translation>Проверить обновления</translation>
    </message>
    <message>
        <source>Checking for updates…</source>
        <translation>Проверка обновлений…</translation>
    </message>
    <message>
        <source>This is the latest version.</source>
        <translation>Это последняя версия.</translation>
    </message>
    <message>
        <source>Couldn't check for updates.</source>
        <translation>Не удалось проверить обновления.</translation>
    </message>
    <message>
        <source>Downloading version %1: %2 of %3</source>
        <translation>Загрузка версии %1: %2 из %3</translation>
    </message>
    <message>
        <source>The download was interrupted. It will continue by itself.</source>
        <translation>Загрузка прервалась. Она продолжится сама.</translation>
    </message>
    <message>
        <source>Version %1 is ready to install.</source>
        <translation>Версия %1 готова к установке.</translation>
    </message>
    <message>
        <source>Update and restart</source>
        <translation>Обновить и перезапустить</translation>
    </message>
    <message>
        <source>Starting the update…</source>
        <translation>Запуск обновления…</translation>
    </message>
    <message>
        <source>Couldn't start the installer. Try again.</source>
        <translation>Не удалось запустить установщик. Попробуйте снова.</translation>
    </message>
    <message>
        <source>Profile</source>
        <translation>Профиль</translation>
    </message>
    <message>
        <source>Reload</source>
        <translation>Обновить</translation>
    </message>
    <message>
        <source>About me</source>
        <translation>О себе</translation>
    </message>
    <message>
        <source>Website</source>
        <translation>Сайт</translation>
    </message>
    <message>
        <source>Date of birth</source>
        <translation>Дата рождения</translation>
    </message>
    <message>
        <source>Profile saved</source>
        <translation>Профиль сохранён</translation>
    </message>
    <message>
        <source>Change photo</source>
        <translation>Изменить фото</translation>
    </message>
    <message>
        <source>Remove photo</source>
        <translation>Удалить фото</translation>
    </message>
    <message>
        <source>Change password</source>
        <translation>Изменить пароль</translation>
    </message>
    <message>
        <source>Current password</source>
        <translation>Текущий пароль</translation>
    </message>
    <message>
        <source>New password</source>
        <translation>Новый пароль</translation>
    </message>
    <message>
        <source>Repeat new password</source>
        <translation>Повторите новый пароль</translation>
    </message>
    <message>
        <source>At least 8 characters.</source>
        <translation>Не менее 8 символов.</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Изменить</translation>
    </message>
    <message>
        <source>The new password must be at least 8 characters.</source>
        <translation>Новый пароль должен содержать не менее 8 символов.</translation>
    </message>
    <message>
        <source>The new password is too long.</source>
        <translation>Новый пароль слишком длинный.</translation>
    </message>
    <message>
        <source>The new passwords don't match.</source>
        <translation>Новые пароли не совпадают.</translation>
    </message>
    <message>
        <source>We sent a code to %1. Enter it to change the password.</source>
        <translation>Мы отправили код на %1. Введите его, чтобы изменить пароль.</translation>
    </message>
    <message>
        <source>Code</source>
        <translation>Код</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Подтвердить</translation>
    </message>
    <message>
        <source>Send the code again in %1 s</source>
        <translation>Отправить код повторно через %1 с</translation>
    </message>
    <message>
        <source>Send the code again</source>
        <translation>Отправить код повторно</translation>
    </message>
    <message>
        <source>Delete account</source>
        <translation>Удалить аккаунт</translation>
    </message>
    <message>
        <source>Deleting your account is permanent and can't be undone.</source>
        <translation>Удаление аккаунта окончательно, его нельзя отменить.</translation>
    </message>
    <message>
        <source>Delete permanently</source>
        <translation>Удалить навсегда</translation>
    </message>
    <message>
        <source>Spam</source>
        <translation>Спам</translation>
    </message>
    <message>
        <source>Insults or harassment</source>
        <translation>Оскорбления или травля</translation>
    </message>
    <message>
        <source>Sexual content</source>
        <translation>Сексуальный контент</translation>
    </message>
    <message>
        <source>Violence or threats</source>
        <translation>Насилие или угрозы</translation>
    </message>
    <message>
        <source>Scam or fraud</source>
        <translation>Обман или мошенничество</translation>
    </message>
    <message>
        <source>Something else</source>
        <translation>Другое</translation>
    </message>
    <message>
        <source>Your profile, contacts and chats are deleted from the server.</source>
        <translation>Ваш профиль, контакты и чаты удаляются с сервера.</translation>
    </message>
    <message>
        <source>The people you wrote to keep the messages already on their devices and see “Deleted account” instead of your name.</source>
        <translation>У людей, которым вы писали, останутся сообщения, уже полученные на их устройства, а вместо вашего имени они увидят «Удалённый аккаунт».</translation>
    </message>
    <message>
        <source>Your number is never given to anyone again. Your email can be used for a new account.</source>
        <translation>Ваш номер больше никому не будет выдан. Вашу эл. почту можно будет использовать для нового аккаунта.</translation>
    </message>
    <message>
        <source>Everything Halvo keeps on this computer is deleted as you are signed out.</source>
        <translation>Всё, что Halvo хранит на этом компьютере, удаляется при выходе из аккаунта.</translation>
    </message>
    <message>
        <source>Couldn't restore sign-in</source>
        <translation>Не удалось восстановить вход</translation>
    </message>
    <message>
        <source>Couldn't open local data</source>
        <translation>Не удалось открыть локальные данные</translation>
    </message>
    <message>
        <source>A sign-out is waiting for the server. Check your connection and retry.</source>
        <translation>Выход ожидает ответа сервера. Проверьте подключение и повторите.</translation>
    </message>
    <message>
        <source>Check the details you entered.</source>
        <translation>Проверьте введённые данные.</translation>
    </message>
    <message>
        <source>Wrong number, email or password.</source>
        <translation>Неверный номер, эл. почта или пароль.</translation>
    </message>
    <message>
        <source>This account is suspended.</source>
        <translation>Этот аккаунт заблокирован.</translation>
    </message>
    <message>
        <source>An account with this email already exists.</source>
        <translation>Аккаунт с этой эл. почтой уже существует.</translation>
    </message>
    <message>
        <source>Too many attempts. Try again later.</source>
        <translation>Слишком много попыток. Попробуйте позже.</translation>
    </message>
    <message>
        <source>The server is unavailable. Check your connection and retry.</source>
        <translation>Сервер недоступен. Проверьте подключение и повторите.</translation>
    </message>
    <message>
        <source>The device's secure storage is unavailable.</source>
        <translation>Защищённое хранилище устройства недоступно.</translation>
    </message>
    <message>
        <source>Couldn't complete the operation. Try again.</source>
        <translation>Не удалось выполнить операцию. Попробуйте снова.</translation>
    </message>
    <message>
        <source>The key is 16 characters: letters A–Z and digits 2–7.</source>
        <translation>Ключ состоит из 16 символов: букв A–Z и цифр 2–7.</translation>
    </message>
    <message>
        <source>The key doesn't match this account.</source>
        <translation>Ключ не подходит к этому аккаунту.</translation>
    </message>
    <message>
        <source>This account can't be signed in to with a key.</source>
        <translation>В этот аккаунт нельзя войти с ключом.</translation>
    </message>
    <message>
        <source>Sign-in has to be started again: choose “Another account”.</source>
        <translation>Вход нужно начать заново: выберите «Другой аккаунт».</translation>
    </message>
    <message>
        <source>The server is unavailable. Retry in a while.</source>
        <translation>Сервер недоступен. Повторите чуть позже.</translation>
    </message>
    <message>
        <source>Sign-in timed out. Enter the password again.</source>
        <translation>Время входа истекло. Введите пароль ещё раз.</translation>
    </message>
    <message>
        <source>The key isn't on the server yet. Wait for the connection and try again.</source>
        <translation>Ключа ещё нет на сервере. Дождитесь подключения и попробуйте снова.</translation>
    </message>
    <message>
        <source>Halvo is already running.</source>
        <translation>Halvo уже запущен.</translation>
    </message>
    <message>
        <source>You can log out once this computer has connected to the server.</source>
        <translation>Выйти можно, когда этот компьютер подключится к серверу.</translation>
    </message>
    <message>
        <source>Couldn't erase Halvo's data. Close anything that may be using it and retry.</source>
        <translation>Не удалось стереть данные Halvo. Закройте всё, что может их использовать, и повторите.</translation>
    </message>
    <message>
        <source>Wrong password.</source>
        <translation>Неверный пароль.</translation>
    </message>
    <message>
        <source>Couldn't delete the account. Try again later.</source>
        <translation>Не удалось удалить аккаунт. Попробуйте позже.</translation>
    </message>
    <message>
        <source>Your account was deleted.</source>
        <translation>Ваш аккаунт удалён.</translation>
    </message>
    <message>
        <source>The contact request is pending.</source>
        <translation>Запрос в контакты ожидает ответа.</translation>
    </message>
    <message>
        <source>Authorization is required to send messages.</source>
        <translation>Для отправки сообщений нужно разрешение.</translation>
    </message>
    <message>
        <source>Sending is blocked.</source>
        <translation>Отправка заблокирована.</translation>
    </message>
    <message>
        <source>This account was deleted.</source>
        <translation>Этот аккаунт удалён.</translation>
    </message>
    <message>
        <source>Waiting for permission to send.</source>
        <translation>Ожидание разрешения на отправку.</translation>
    </message>
    <message>
        <source>Saved. The action will be retried automatically.</source>
        <translation>Сохранено. Действие будет повторено автоматически.</translation>
    </message>
    <message>
        <source>The server refused this action.</source>
        <translation>Сервер отклонил это действие.</translation>
    </message>
    <message>
        <source>The text is too long or this conversation no longer allows sending.</source>
        <translation>Текст слишком длинный, или в этот чат больше нельзя писать.</translation>
    </message>
    <message>
        <source>Couldn't save the message. Your draft was kept.</source>
        <translation>Не удалось сохранить сообщение. Черновик сохранён.</translation>
    </message>
    <message>
        <source>Couldn't dismiss the key notice. Try again.</source>
        <translation>Не удалось скрыть уведомление о ключе. Попробуйте снова.</translation>
    </message>
    <message>
        <source>Choose a non-empty, readable file.</source>
        <translation>Выберите непустой файл, доступный для чтения.</translation>
    </message>
    <message>
        <source>Files can be up to 100 MB.</source>
        <translation>Размер файла — не больше 100 МБ.</translation>
    </message>
    <message>
        <source>Couldn't send the file. The original file was kept.</source>
        <translation>Не удалось отправить файл. Исходный файл сохранён.</translation>
    </message>
    <message>
        <source>Couldn't confirm file submission. Check the conversation before sending it again.</source>
        <translation>Не удалось подтвердить отправку файла. Проверьте переписку, прежде чем отправлять его снова.</translation>
    </message>
    <message>
        <source>Couldn't save the file. Retry downloading it or choose another location.</source>
        <translation>Не удалось сохранить файл. Скачайте его снова или выберите другое место.</translation>
    </message>
    <message>
        <source>The file was saved, but the system couldn't open it.</source>
        <translation>Файл сохранён, но системе не удалось его открыть.</translation>
    </message>
    <message>
        <source>Couldn't prepare this photo. Try sending it as a file.</source>
        <translation>Не удалось подготовить это фото. Попробуйте отправить его как файл.</translation>
    </message>
    <message>
        <source>Couldn't save the action. Try again.</source>
        <translation>Не удалось сохранить действие. Попробуйте снова.</translation>
    </message>
    <message>
        <source>Check the field lengths, HTTPS website and date of birth (YYYY-MM-DD). Line breaks and special control characters are not supported.</source>
        <translation>Проверьте длину полей, сайт с HTTPS и дату рождения (ГГГГ-ММ-ДД). Переносы строк и специальные управляющие символы не поддерживаются.</translation>
    </message>
    <message>
        <source>Too many requests. Try again later.</source>
        <translation>Слишком много запросов. Попробуйте позже.</translation>
    </message>
    <message>
        <source>A profile request is still finishing. Try again shortly.</source>
        <translation>Запрос профиля ещё выполняется. Попробуйте чуть позже.</translation>
    </message>
    <message>
        <source>The profile changed while loading. Load it again.</source>
        <translation>Профиль изменился во время загрузки. Загрузите его снова.</translation>
    </message>
    <message>
        <source>Profile received, but the local name could not be saved. Reopen the profile to retry.</source>
        <translation>Профиль получен, но имя не удалось сохранить на компьютере. Откройте профиль снова, чтобы повторить.</translation>
    </message>
    <message>
        <source>Could not confirm the result. Your changes may have been saved; reopen the profile to check.</source>
        <translation>Не удалось подтвердить результат. Изменения могли сохраниться; откройте профиль снова, чтобы проверить.</translation>
    </message>
    <message>
        <source>Profile is unavailable. Check your connection and sign-in.</source>
        <translation>Профиль недоступен. Проверьте подключение и вход.</translation>
    </message>
    <message>
        <source>The server returned an invalid profile.</source>
        <translation>Сервер вернул неверный профиль.</translation>
    </message>
    <message>
        <source>This person can't be reported.</source>
        <translation>На этого человека нельзя пожаловаться.</translation>
    </message>
    <message>
        <source>This message can no longer be reported.</source>
        <translation>На это сообщение больше нельзя пожаловаться.</translation>
    </message>
    <message>
        <source>Too many reports. Try again later.</source>
        <translation>Слишком много жалоб. Попробуйте позже.</translation>
    </message>
    <message>
        <source>No connection. Try again.</source>
        <translation>Нет подключения. Попробуйте снова.</translation>
    </message>
    <message>
        <source>Couldn't send the report. Try again.</source>
        <translation>Не удалось отправить жалобу. Попробуйте снова.</translation>
    </message>
    <message>
        <source>Wrong current password.</source>
        <translation>Неверный текущий пароль.</translation>
    </message>
    <message>
        <source>Couldn't send the code. Try again later.</source>
        <translation>Не удалось отправить код. Попробуйте позже.</translation>
    </message>
    <message>
        <source>Couldn't reach the server. Try again.</source>
        <translation>Не удалось связаться с сервером. Попробуйте снова.</translation>
    </message>
    <message>
        <source>Wrong code.</source>
        <translation>Неверный код.</translation>
    </message>
    <message>
        <source>The code has expired. Ask for a new one.</source>
        <translation>Срок действия кода истёк. Запросите новый.</translation>
    </message>
    <message>
        <source>Couldn't change the password. Try again.</source>
        <translation>Не удалось изменить пароль. Попробуйте снова.</translation>
    </message>
    <message>
        <source>This picture can't be used. Choose a JPEG or PNG of up to 5 MB.</source>
        <translation>Это изображение нельзя использовать. Выберите JPEG или PNG размером до 5 МБ.</translation>
    </message>
    <message>
        <source>Couldn't confirm the result. The photo may have changed; it will show as the server has it.</source>
        <translation>Не удалось подтвердить результат. Фото могло измениться; будет показано то, что есть на сервере.</translation>
    </message>
    <message>
        <source>The photo changed on the server, but couldn't be recorded on this computer yet.</source>
        <translation>Фото изменилось на сервере, но на этом компьютере его пока не удалось сохранить.</translation>
    </message>
    <message>
        <source>The photo can't be changed right now. Check your connection and sign-in.</source>
        <translation>Сейчас фото нельзя изменить. Проверьте подключение и вход.</translation>
    </message>
    <message>
        <source>The server returned an unexpected answer.</source>
        <translation>Сервер вернул неожиданный ответ.</translation>
    </message>
    <message>
        <source>B</source>
        <translation>Б</translation>
    </message>
    <message>
        <source>MB</source>
        <translation>МБ</translation>
    </message>
    <message>
        <source>KB</source>
        <translation>КБ</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>Сегодня</translation>
    </message>
    <message>
        <source>edited</source>
        <translation>изменено</translation>
    </message>
    <message>
        <source>Not sent</source>
        <translation>Не отправлено</translation>
    </message>
    <message>
        <source>Waiting to retry</source>
        <translation>Ожидает повтора</translation>
    </message>
</context>
</TS>
