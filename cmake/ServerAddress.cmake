# pellum_check_server_address(<address>): stops the configure step when the
# sync server's address would carry the session's tokens and, at sign-in,
# the auth key unencrypted: it must be https, or plain http to a loopback
# literal (127.x.x.x or [::1]), which never leaves the machine. An empty
# address, or one without a scheme, means no server. The program refuses
# such an address as well and says why in its settings.
function(pellum_check_server_address address)
  string(STRIP "${address}" text)
  if(NOT text MATCHES "^[A-Za-z][A-Za-z0-9+.-]*:")
    return()
  endif()
  string(TOLOWER "${text}" lowered)
  if(lowered MATCHES "^https://[^/?#]")
    return()
  endif()
  if(lowered MATCHES "^http://(127\\.[0-9]+\\.[0-9]+\\.[0-9]+|\\[::1\\])(:[0-9]*)?([/?#]|$)")
    return()
  endif()
  message(FATAL_ERROR "PELLUM_API_URL (${text}) kabul edilmedi: oturum bilgileri ve giriş anahtarı bu adrese "
    "şifrelenmeden giderdi. https ile başlayan bir adres ver (http yalnızca bu bilgisayarın kendi adresi "
    "127.0.0.1 ya da [::1] için kabul edilir) ya da sunucusuz derlemek için boş bırak.")
endfunction()
