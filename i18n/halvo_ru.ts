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
</context>
</TS>
